// The speed-of-service page's figures as text and scales: durations, shares, an
// axis's round top, the hours every chart shows, the range the form may ask for.
// Pure, no DOM. Must never compute a figure the server gives (medians, shares).

export const MAX_DAYS = 92;
const WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六'];

// "3分5秒", "42秒"; '—' for no time (nothing bumped).
export function duration(seconds) {
    if (seconds === null || seconds === undefined || !Number.isFinite(Number(seconds)))
        return '—';
    const s = Math.round(Number(seconds));
    const m = Math.floor(s / 60);
    return m > 0 ? `${m}分${s % 60}秒` : `${s}秒`;
}

export function percent(share) {
    if (share === null || share === undefined || !Number.isFinite(Number(share)))
        return '—';
    return `${(Number(share) * 100).toFixed(1)}%`;
}

// A round number at least `value` whose half is whole too, for an axis labelled at
// its bottom, middle and top.
export function niceCeil(value) {
    if (!(value > 0))
        return 2;
    const power = Math.pow(10, Math.floor(Math.log10(value)));
    for (const step of [1, 1.2, 1.6, 2, 3, 4, 5, 6, 8, 10]) {
        const candidate = Math.round(step * power * 1000) / 1000;
        if (candidate >= value && Number.isInteger(candidate / 2))
            return candidate;
    }
    return 20 * power;
}

// 'is-red' / 'is-amber' for a time past the limits (exactly at a limit is not past).
export function limitClass(seconds, limits) {
    if (seconds === null || seconds === undefined)
        return '';
    if (seconds > limits.redMinutes * 60)
        return 'is-red';
    if (seconds > limits.amberMinutes * 60)
        return 'is-amber';
    return '';
}

// "12-11 周五" for "2026-12-11"; anything else as given.
export function dayLabel(text) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text || '');
    if (!m)
        return String(text);
    const weekday = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]))).getUTCDay();
    return `${m[2]}-${m[3]} 周${WEEKDAYS[weekday]}`;
}

// [first, last] hour of the day with tickets in any of `lists` (each a list of
// {hour, tickets}); the whole day when there are none.
export function spanOf(lists) {
    let first = 24;
    let last = -1;
    for (const list of lists) {
        for (const figures of list) {
            if (figures.tickets > 0) {
                first = Math.min(first, figures.hour);
                last = Math.max(last, figures.hour);
            }
        }
    }
    return last < 0 ? [0, 23] : [first, last];
}

export function daysBetween(from, to) {
    return Math.round((Date.parse(`${to}T00:00:00Z`) - Date.parse(`${from}T00:00:00Z`)) / 86400000);
}

// Why the form's range cannot be asked for, '' when it can (the server checks again).
export function rangeProblem(from, to) {
    if (!from || !to)
        return '请选择开始和结束日期';
    if (to < from)
        return '结束日期早于开始日期';
    if (daysBetween(from, to) + 1 > MAX_DAYS)
        return `最多查询 ${MAX_DAYS} 天`;
    return '';
}

// The query of /stats.json and /stats.csv. Percent-encoded by hand: URLSearchParams
// writes a space as "+", which the server reads as a plus, and a key with a space
// would be refused.
export function statsQuery(key, from, to) {
    let q = `key=${encodeURIComponent(key)}`;
    if (from)
        q += `&from=${encodeURIComponent(from)}`;
    if (to)
        q += `&to=${encodeURIComponent(to)}`;
    return q;
}
