// What the kitchen display's pages share: making elements with text (never HTML), the
// server's times, table names and ages, and the live link to Cookhub: a WebSocket that
// reconnects with growing pauses and counts the server's silence, so that a page never
// shows an old board as live. Loaded before each page's own script.
(function() {
'use strict';

// The server speaks at least every 2 s; a link silent for longer than this is dead
// even if the browser has not noticed (a tablet off the network), and so is an
// attempt that has not opened by then.
var SILENT_LIMIT_MS = 4500;

function make(tag, className, text) {
    var node = document.createElement(tag);
    if (className)
        node.className = className;
    if (text !== undefined && text !== null && text !== '')
        node.textContent = String(text);
    return node;
}

// "yyyy-MM-ddThh:mm:ss[.zzz]" as written by the server, read as a count of ms on one
// fixed scale (no time zone, no daylight saving), so differences are exact.
function serverTime(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,3}))?/.exec(text || '');
    if (!m)
        return NaN;
    return Date.UTC(
        +m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6], m[7] ? +(m[7] + '00').slice(0, 3) : 0);
}

function tableText(table) {
    // "A01|大厅1号": the name for the cook, the number beside it.
    var parts = String(table || '').split('|');
    var no = parts[0] || '';
    var name = parts.slice(1).join('|');
    return name && name !== no ? name + ' ' + no : no;
}

function ageText(ms) {
    var s = Math.max(0, Math.floor(ms / 1000));
    var h = Math.floor(s / 3600);
    var m = Math.floor((s % 3600) / 60);
    var sec = s % 60;
    var mm = (h ? String(m).padStart(2, '0') : String(m));
    return (h ? h + ':' : '') + mm + ':' + String(sec).padStart(2, '0');
}

// Opens the page's link: `query` is the WebSocket address's query after the key
// ("&station=1"), `onMessage` gets every parsed message, `linkElement` shows the
// link's state. Returns {send(message)}: false when the link is down.
function openLink(key, query, linkElement, onMessage) {
    var socket = null;
    var retryDelay = 500;
    var retryTimer = 0;
    var heardAt = 0;

    function setLink(state, text) {
        linkElement.className = 'bar-link is-' + state;
        linkElement.textContent = text;
        document.body.classList.toggle('is-offline', state !== 'online');
    }

    function connect() {
        clearTimeout(retryTimer);
        var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
        try {
            socket = new WebSocket(
                scheme + location.host + '/ws?key=' + encodeURIComponent(key) + query);
        } catch (e) {
            scheduleReconnect('离线');
            return;
        }
        heardAt = Date.now();
        socket.onopen = function() {
            retryDelay = 500;
            heardAt = Date.now();
            setLink('online', '在线');
        };
        socket.onmessage = function(event) {
            heardAt = Date.now();
            var message;
            try {
                message = JSON.parse(event.data);
            } catch (e) {
                return;
            }
            if (message)
                onMessage(message);
        };
        socket.onclose = function(event) {
            socket = null;
            var code = event ? event.code : 0;
            scheduleReconnect(
                code === 1008     ? '拒绝连接（密钥或档口有误）' :
                    code === 4429 ? '屏幕已满，请关闭不用的屏幕' :
                                    '离线');
        };
        socket.onerror = function() { /* onclose follows */ };
    }

    function checkSilence() {
        // Opening (0) or open (1): either way, silence this long means no live link.
        if (!socket || socket.readyState > 1 || Date.now() - heardAt <= SILENT_LIMIT_MS)
            return;
        // Dropped without waiting for a close handshake the dead link cannot carry.
        var dead = socket;
        socket = null;
        dead.onclose = dead.onmessage = dead.onerror = null;
        try {
            dead.close();
        } catch (e) { /* already closing */
        }
        scheduleReconnect('离线');
    }

    function scheduleReconnect(why) {
        var seconds = Math.round(retryDelay / 1000);
        setLink('offline', why + '，' + (seconds > 0 ? seconds + ' 秒后' : '马上') + '重连');
        clearTimeout(retryTimer);
        // Jitter keeps a kitchen's tablets from reconnecting in lockstep after a restart.
        retryTimer = setTimeout(connect, retryDelay * (0.75 + Math.random() * 0.5));
        retryDelay = Math.min(retryDelay * 2, 10000);
    }

    setInterval(checkSilence, 500);
    setLink('offline', '连接中…');
    connect();
    return {
        send: function(message) {
            if (!socket || socket.readyState !== 1)
                return false;
            socket.send(JSON.stringify(message));
            return true;
        }
    };
}

window.KitchenDisplay = {
    make: make,
    serverTime: serverTime,
    tableText: tableText,
    ageText: ageText,
    openLink: openLink
};
})();
