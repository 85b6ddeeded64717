// The live link of a screen to Cookhub: a WebSocket that reconnects with growing
// pauses, gives up an attempt that does not open in time and a link that falls
// silent (lib/link_rules.js), and shows its state in the bar. Must never show an old
// board as live: the body carries is-offline whenever the link is not open and heard.

import {closeText, FIRST_RETRY_MS, jittered, linkTrouble, nextRetryDelay, retryText} from './lib/link_rules.js?key=%KEY%';

// How often the link's liveness is looked at.
const CHECK_MS = 500;

// Opens the link: `query` is the WebSocket address's query after the key
// ("&station=1"), `onMessage` gets every parsed message, `linkElement` shows the
// link's state. Returns {send(message)}: false when the link is down.
export function openLink(key, query, linkElement, onMessage) {
    const link =
        {socket: null, retryDelay: FIRST_RETRY_MS, retryTimer: 0, startedAt: 0, heardAt: 0};

    function setLink(state, text) {
        linkElement.className = `bar-link is-${state}`;
        linkElement.textContent = text;
        document.body.classList.toggle('is-offline', state !== 'online');
    }

    function scheduleReconnect(why) {
        setLink('offline', retryText(why, link.retryDelay));
        clearTimeout(link.retryTimer);
        // Jitter keeps a kitchen's tablets from reconnecting in lockstep after a restart.
        link.retryTimer = setTimeout(connect, jittered(link.retryDelay, Math.random()));
        link.retryDelay = nextRetryDelay(link.retryDelay);
    }

    function connect() {
        clearTimeout(link.retryTimer);
        const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
        let socket;
        try {
            socket = new WebSocket(
                `${scheme}${location.host}/ws?key=${encodeURIComponent(key)}${query}`);
        } catch {
            scheduleReconnect('离线');
            return;
        }
        link.socket = socket;
        link.startedAt = link.heardAt = Date.now();
        socket.onopen = () => {
            link.retryDelay = FIRST_RETRY_MS;
            link.heardAt = Date.now();
            setLink('online', '在线');
        };
        socket.onmessage = (event) => {
            link.heardAt = Date.now();
            let message;
            try {
                message = JSON.parse(event.data);
            } catch {
                return;
            }
            if (message && typeof message === 'object')
                onMessage(message);
        };
        socket.onclose = (event) => {
            if (link.socket !== socket)
                return;
            link.socket = null;
            scheduleReconnect(closeText(event ? event.code : 0));
        };
        socket.onerror = () => { /* onclose follows */ };
    }

    function check() {
        const socket = link.socket;
        if (!socket || !linkTrouble(socket.readyState, link.startedAt, link.heardAt, Date.now()))
            return;
        // Dropped without waiting for a close handshake the dead link cannot carry.
        link.socket = null;
        socket.onclose = socket.onmessage = socket.onerror = socket.onopen = null;
        try {
            socket.close();
        } catch { /* already closing */
        }
        scheduleReconnect('离线');
    }

    setInterval(check, CHECK_MS);
    setLink('offline', '连接中…');
    connect();
    return {
        send(message) {
            if (!link.socket || link.socket.readyState !== 1)
                return false;
            link.socket.send(JSON.stringify(message));
            return true;
        }
    };
}
