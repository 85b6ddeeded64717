// The rules of the live link to Cookhub, apart from the socket: when a link is dead,
// how long to wait before the next try, what the bar says. Pure, no DOM, no timers.
// Must never call a link alive that has not been heard from within the limits: a
// tablet off the network would show an old board as live.

// The server speaks at least every 2 s: a link silent for longer than this is dead
// even if the browser has not noticed.
export const SILENT_LIMIT_MS = 4500;
// An attempt that has not opened by then is given up and made again: a browser may
// wait much longer on a host that swallows its packets.
export const CONNECT_LIMIT_MS = 4500;
export const FIRST_RETRY_MS = 500;
export const LAST_RETRY_MS = 10000;

// WebSocket readyState values.
const CONNECTING = 0;
const OPEN = 1;

// '' while the link may live; 'connect' for an attempt not open in time; 'silent' for
// an open link that has said nothing for too long. Closing and closed sockets are
// their close handler's business.
export function linkTrouble(readyState, startedAt, heardAt, now) {
    if (readyState === CONNECTING && now - startedAt > CONNECT_LIMIT_MS)
        return 'connect';
    if (readyState === OPEN && now - heardAt > SILENT_LIMIT_MS)
        return 'silent';
    return '';
}

// The pause after `delay`: doubling up to the last; a kitchen's tablets spread their
// tries with `jitter` in [0, 1).
export function nextRetryDelay(delay) {
    return Math.min(Math.max(delay, FIRST_RETRY_MS) * 2, LAST_RETRY_MS);
}
export function jittered(delay, jitter) { return delay * (0.75 + jitter * 0.5); }

// Why the link closed, in the bar's words: the server's refusals apart from a lost link.
export function closeText(code) {
    if (code === 1008)
        return '拒绝连接（密钥或档口有误）';
    if (code === 4429)
        return '屏幕已满，请关闭不用的屏幕';
    return '离线';
}

export function retryText(why, delay) {
    const seconds = Math.round(delay / 1000);
    return `${why}，${seconds > 0 ? `${seconds} 秒后` : '马上'}重连`;
}
