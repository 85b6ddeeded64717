// The kitchen display page of one station: over the link (link.js), draws every board
// the server pushes, and sends bumps, recalls and crossed-off dishes. Text from the
// server is only ever set as textContent, never parsed as HTML. Ages count against
// the server's clock. All that changes lives in `state`; the rules are in lib/.

import {make} from './dom.js?key=%KEY%';
import {allDayRows} from './lib/allday.js?key=%KEY%';
import {ageState} from './lib/colours.js?key=%KEY%';
import {keyPress, moveSelection, STATION_KEYS} from './lib/keys.js?key=%KEY%';
import {othersText, quantityText, tableText} from './lib/text.js?key=%KEY%';
import {ageText, clockOffset, serverTime} from './lib/time.js?key=%KEY%';
import {openLink} from './link.js?key=%KEY%';

const params = new URLSearchParams(location.search);
const stationMatch = /\/station\/([^/?#]+)/.exec(location.pathname);

const KIND_CLASSES = {
    dcd: 'kind-order',
    cpd: 'kind-output',
    ccd: 'kind-hurry',
    jqd: 'kind-now',
    jqcpd: 'kind-now',
    zqd: 'kind-hold',
    zqcpd: 'kind-hold',
    tcd: 'kind-return',
    tccpd: 'kind-return',
    ztcpd: 'kind-transfer',
    cpztcpd: 'kind-transfer'
};
const SOUND_KEY = 'cookhub.display.sound';
// Cards this screen has shown are kept over a reload, so that a recall after one does
// not chime as if the ticket were new.
const SEEN_KEEP = 500;
// The next card slides into a bumped one's place at once: a double tap must not bump
// it too.
const TAP_GUARD_MS = 400;
// A bumped card waits for the board that removes it; should none come, it comes back.
const BUMP_WAIT_MS = 4000;

const el = {
    station: document.getElementById('station'),
    count: document.getElementById('count'),
    link: document.getElementById('link'),
    recall: document.getElementById('recall'),
    sound: document.getElementById('sound'),
    printer: document.getElementById('printer'),
    cards: document.getElementById('cards'),
    allday: document.getElementById('allday')
};

const stationId =
    stationMatch ? decodeURIComponent(stationMatch[1]) : (params.get('station') || '');

const state = {
    key: params.get('key') || '',
    seenKey: `cookhub.display.seen.${stationId}`,
    link: null,
    board: null,
    clockOffset: 0,        // server time minus Date.now(), in ms
    cardNodes: new Map(),  // card id -> element
    seen: new Set(),       // card ids this screen has already shown
    firstBoard: true,
    selected: 0,  // index of the highlighted card (keyboard)
    keyboardUsed: false,
    lastBumpAt: 0,
    audio: null
};

function loadSeen() {
    try {
        const ids = JSON.parse(sessionStorage.getItem(state.seenKey) || '[]');
        return new Set(Array.isArray(ids) ? ids.map(String) : []);
    } catch {
        return new Set();
    }
}

function saveSeen() {
    let ids = Array.from(state.seen);
    if (ids.length > SEEN_KEEP) {
        ids = ids.slice(-SEEN_KEEP);
        state.seen = new Set(ids);
    }
    try {
        sessionStorage.setItem(state.seenKey, JSON.stringify(ids));
    } catch { /* full or private */
    }
}

function send(message) { return !!state.link && state.link.send(message); }

// --- sound --------------------------------------------------------------------------

function soundOn() {
    let stored = null;
    try {
        stored = localStorage.getItem(SOUND_KEY);
    } catch { /* private mode */
    }
    if (stored === '1')
        return true;
    if (stored === '0')
        return false;
    const settings = state.board && state.board.settings;
    return !settings || settings.sound !== false;
}

function showSoundSwitch() {
    const on = soundOn();
    // Until the first touch a tablet's browser keeps audio blocked: say so on the switch.
    const blocked = on && (!state.audio || state.audio.state !== 'running');
    el.sound.setAttribute('aria-pressed', on ? 'true' : 'false');
    el.sound.firstChild.textContent = !on ? '声音：关' : blocked ? '声音：点按启用' : '声音：开';
}

// Browsers start audio only after a touch or key; every interaction unlocks it.
function unlockAudio() {
    if (!state.audio) {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context)
            return;
        try {
            state.audio = new Context();
        } catch {
            return;
        }
        state.audio.onstatechange = showSoundSwitch;
    }
    if (state.audio.state === 'suspended')
        state.audio.resume();
}

function toggleSound() {
    try {
        localStorage.setItem(SOUND_KEY, soundOn() ? '0' : '1');
    } catch { /* private mode */
    }
    showSoundSwitch();
    unlockAudio();
}

function chime() {
    if (!soundOn())
        return;
    unlockAudio();
    const audio = state.audio;
    if (!audio || audio.state !== 'running')
        return;
    const start = audio.currentTime + 0.01;
    [880, 1320].forEach((frequency, i) => {
        const osc = audio.createOscillator();
        const gain = audio.createGain();
        const t = start + i * 0.18;
        osc.type = 'sine';
        osc.frequency.value = frequency;
        gain.gain.setValueAtTime(0.0001, t);
        gain.gain.exponentialRampToValueAtTime(0.5, t + 0.02);
        gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.3);
        osc.connect(gain);
        gain.connect(audio.destination);
        osc.start(t);
        osc.stop(t + 0.32);
    });
}

// --- drawing ------------------------------------------------------------------------

function buildCard(card) {
    const node = make('article', `card ${KIND_CLASSES[card.kind] || 'kind-other'}`);
    node.dataset.id = String(card.id);
    node.tabIndex = -1;

    const head = make('header', 'card-head');
    head.appendChild(make('span', 'card-key'));
    head.appendChild(make('span', 'card-title', card.title || ''));
    head.appendChild(make('span', 'card-age'));
    node.appendChild(head);

    const where = make('div', 'card-where');
    if (card.oldTable) {
        where.appendChild(make('span', 'card-oldtable', tableText(card.oldTable)));
        where.appendChild(make('span', 'card-arrow', '→'));
    }
    where.appendChild(make('span', 'card-table', tableText(card.table)));
    node.appendChild(where);

    const meta = make('div', 'card-meta');
    if (card.bill)
        meta.appendChild(make('span', 'card-bill', card.bill));
    if (card.operator)
        meta.appendChild(make('span', 'card-operator', card.operator));
    meta.appendChild(make('span', 'card-print'));
    node.appendChild(meta);

    const list = make('ul', 'card-dishes');
    for (const dish of Array.isArray(card.dishes) ? card.dishes : []) {
        const item = make('li', 'dish');
        if (dish.line)
            item.dataset.line = String(dish.line);
        const line = make('div', 'dish-line');
        line.appendChild(make('span', 'dish-name', dish.name || ''));
        const qty = make('span', 'dish-qty');
        qty.appendChild(make('b', '', `×${quantityText(dish.quantity)}`));
        if (dish.unit)
            qty.appendChild(make('span', 'dish-unit', dish.unit));
        line.appendChild(qty);
        item.appendChild(line);
        for (const [field, className] of [
                 ['spec', 'dish-spec'], ['remark', 'dish-remark'], ['reason', 'dish-reason']]) {
            if (dish[field])
                item.appendChild(make('div', `dish-note ${className}`, dish[field]));
        }
        list.appendChild(item);
    }
    node.appendChild(list);
    node.appendChild(make('div', 'card-others'));
    return node;
}

function updateCard(node, card, index) {
    node.querySelector('.card-key').textContent = index < 9 ? String(index + 1) : '';
    const crossed = new Set();
    for (const dish of Array.isArray(card.dishes) ? card.dishes : []) {
        if (dish.crossed)
            crossed.add(String(dish.line));
    }
    node.querySelectorAll('.dish').forEach(
        (item) => item.classList.toggle('is-crossed', crossed.has(item.dataset.line)));
    const others = node.querySelector('.card-others');
    const text = othersText(card.others);
    others.textContent = text;
    others.hidden = !text;
    others.classList.toggle('is-done', text === '其他档口已完成');
    const waiting = card.printState !== 'Y';
    node.classList.toggle('is-unprinted', waiting);
    node.querySelector('.card-print').textContent = waiting ? '未打印' : '';
    node.dataset.queuedAt = String(serverTime(card.queuedAt));
}

function showAges() {
    if (!state.board)
        return;
    const now = Date.now() + state.clockOffset;
    state.cardNodes.forEach((node) => {
        const queued = Number(node.dataset.queuedAt);
        const known = Number.isFinite(queued);
        const age = known ? now - queued : NaN;
        node.querySelector('.card-age').textContent = known ? ageText(age) : '';
        const colour = ageState(age, state.board.settings);
        node.classList.toggle('is-red', colour === 'red');
        node.classList.toggle('is-amber', colour === 'amber');
    });
}

function showPrinter(printer) {
    const condition = printer && printer.condition ? String(printer.condition) : '';
    // Out of paper or an open cover stops the printer as surely as no answer does.
    const fault = !!(printer && printer.fault) || /缺纸|开盖/.test(condition);
    const backup = printer && printer.backup ? String(printer.backup) : '';
    const name = `打印机${printer && printer.name ? ` ${printer.name}` : ''}`;
    el.printer.textContent = '';
    if (backup) {
        // Its tickets print elsewhere: the cooks must know where to look for paper.
        el.printer.hidden = false;
        el.printer.className = 'printer is-warning';
        el.printer.appendChild(make('b', '', name));
        el.printer.appendChild(
            make('span', '', `${printer.autoBackup ? '故障，已自动转到 ' : '已转到 '}${backup}`));
        return;
    }
    if (!fault && !condition) {
        el.printer.hidden = true;
        return;
    }
    el.printer.hidden = false;
    el.printer.className = `printer ${fault ? 'is-fault' : 'is-warning'}`;
    el.printer.appendChild(make('b', '', name));
    el.printer.appendChild(make('span', '', condition || '故障，无法连接'));
    if (fault)
        el.printer.appendChild(make('span', 'printer-hint', '新单照常显示在屏幕上'));
}

function showAllDay(rows) {
    el.allday.textContent = '';
    for (const row of allDayRows(rows)) {
        const item = make('li', 'allday-row');
        item.appendChild(make('span', 'allday-dish', row.dish));
        const qty = make('span', 'allday-qty');
        qty.appendChild(make('b', '', row.quantity));
        if (row.unit)
            qty.appendChild(make('span', 'allday-unit', row.unit));
        item.appendChild(qty);
        el.allday.appendChild(item);
    }
}

function showSelection(scroll) {
    const nodes = el.cards.children;
    for (let i = 0; i < nodes.length; ++i)
        nodes[i].classList.toggle('is-selected', state.keyboardUsed && i === state.selected);
    if (scroll && nodes[state.selected])
        nodes[state.selected].scrollIntoView({block: 'nearest'});
}

function render(message) {
    state.board = message;
    const offset = clockOffset(message.now, Date.now());
    if (offset !== null)
        state.clockOffset = offset;

    if (message.station) {
        const name = message.station.name || `档口 ${message.station.id}`;
        el.station.textContent = name;
        document.title = `${name} · 厨房显示`;
    }
    showPrinter(message.printer);
    showAllDay(message.allDay);
    el.recall.disabled = !message.canRecall;
    showSoundSwitch();

    const cards = Array.isArray(message.cards) ? message.cards : [];
    const keep = new Set();
    const seenBefore = state.seen.size;
    let fresh = false;
    cards.forEach((card, index) => {
        const id = String(card.id);
        keep.add(id);
        let node = state.cardNodes.get(id);
        if (!node) {
            node = buildCard(card);
            state.cardNodes.set(id, node);
        }
        if (!state.seen.has(id)) {
            state.seen.add(id);
            if (!state.firstBoard)
                fresh = true;
        }
        node.classList.remove('is-bumping');
        updateCard(node, card, index);
        // Moves only what is out of place, so unchanged cards are not redrawn.
        if (el.cards.children[index] !== node)
            el.cards.insertBefore(node, el.cards.children[index] || null);
    });
    state.cardNodes.forEach((node, id) => {
        if (!keep.has(id)) {
            node.remove();
            state.cardNodes.delete(id);
        }
    });
    el.cards.classList.toggle('is-empty', cards.length === 0);
    el.count.textContent = cards.length ? `${cards.length} 单` : '';
    state.selected = Math.min(state.selected, Math.max(0, cards.length - 1));
    showSelection(false);
    showAges();
    if (state.seen.size !== seenBefore)
        saveSeen();
    if (fresh)
        chime();
    state.firstBoard = false;
}

// --- bump, recall, cross, keys ------------------------------------------------------

function bump(node) {
    if (!node || node.classList.contains('is-bumping'))
        return;
    if (!send({type: 'bump', id: node.dataset.id}))
        return;
    state.lastBumpAt = Date.now();
    node.classList.add('is-bumping');
    setTimeout(() => node.classList.remove('is-bumping'), BUMP_WAIT_MS);
}

function recall() {
    if (!el.recall.disabled)
        send({type: 'recall'});
}

// A dish line crossed off or back; the board that follows shows it on every screen.
function cross(node, item) {
    const line = Number(item && item.dataset.line);
    if (!node || !line)
        return;
    send({type: 'cross', id: node.dataset.id, line});
}

// How many cards a row holds now, for the up and down arrows.
function columns() {
    const nodes = el.cards.children;
    if (nodes.length < 2)
        return 1;
    const top = nodes[0].offsetTop;
    for (let i = 1; i < nodes.length; ++i) {
        if (nodes[i].offsetTop !== top)
            return i;
    }
    return nodes.length;
}

function onKey(event) {
    const settings = state.board && state.board.settings;
    unlockAudio();
    const press = keyPress(event, settings && settings.keys, STATION_KEYS);
    if (!press)
        return;
    const nodes = el.cards.children;
    if (press.action === 'number') {
        if (press.once)
            bump(nodes[press.index]);
    } else if (press.move) {
        state.keyboardUsed = true;
        state.selected = moveSelection(state.selected, press.action, nodes.length, columns());
        showSelection(true);
    } else if (press.action === 'bump' || press.action === 'cross') {
        if (event.target && event.target.tagName === 'BUTTON')
            return;
        // Only a highlighted card is bumped or crossed: the first press shows the highlight.
        if (!state.keyboardUsed) {
            state.keyboardUsed = true;
            showSelection(true);
        } else if (press.once && press.action === 'bump') {
            bump(nodes[state.selected]);
        } else if (press.once && nodes[state.selected]) {
            cross(
                nodes[state.selected],
                nodes[state.selected].querySelector('.dish[data-line]:not(.is-crossed)'));
        }
    } else if (press.action === 'recall') {
        if (press.once)
            recall();
    } else if (press.action === 'sound') {
        if (press.once)
            toggleSound();
    }
    event.preventDefault();
}

el.cards.addEventListener('click', (event) => {
    unlockAudio();
    if (event.detail > 1 || Date.now() - state.lastBumpAt < TAP_GUARD_MS)
        return;
    const node = event.target.closest('.card');
    if (!node || !el.cards.contains(node))
        return;
    // A touch on a dish crosses it off; anywhere else on the card bumps it.
    const item = event.target.closest('.dish');
    if (item && item.dataset.line)
        cross(node, item);
    else
        bump(node);
});
el.recall.addEventListener('click', () => {
    unlockAudio();
    recall();
});
el.sound.addEventListener('click', toggleSound);
document.addEventListener('keydown', onKey);

state.seen = loadSeen();
state.firstBoard = state.seen.size === 0;
setInterval(showAges, 1000);
unlockAudio();  // runs at once where the browser allows sound without a touch
showSoundSwitch();
state.link =
    openLink(state.key, `&station=${encodeURIComponent(stationId)}`, el.link, (message) => {
        if (message.type === 'board')
            render(message);
    });
