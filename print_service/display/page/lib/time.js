// The server's times and the ages shown on cards: pure functions, no DOM, no clock of
// their own (the caller passes "now"), so they run the same in a page and under
// Node's test runner. Must never read the tablet's clock: ages count on the server's.

// "yyyy-MM-ddThh:mm:ss[.zzz]" as written by the server, read as a count of ms on one
// fixed scale (no time zone, no daylight saving), so differences are exact. NaN for
// anything else.
export function serverTime(text) {
    const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,3}))?/.exec(
        typeof text === 'string' ? text : '');
    if (!m)
        return NaN;
    const ms = m[7] ? Number((m[7] + '00').slice(0, 3)) : 0;
    return Date.UTC(
        Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6]), ms);
}

// The server's clock minus the page's, from a message's "now"; null when it carries
// none, so that a bad message leaves the last offset alone.
export function clockOffset(nowText, pageNow) {
    const now = serverTime(nowText);
    return Number.isFinite(now) ? now - pageNow : null;
}

// "m:ss", or "h:mm:ss" past an hour; never negative (a ticket queued by a POS whose
// clock runs ahead is 0:00 old, not "-1:-5").
export function ageText(ms) {
    const s = Math.max(0, Math.floor(Number(ms) / 1000) || 0);
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    const sec = String(s % 60).padStart(2, '0');
    return h ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${m}:${sec}`;
}
