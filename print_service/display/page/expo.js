// The expeditor's page: every open bill and table of all stations, each station's part
// open or done, oldest first; a touch (or its number key) serves a group, recall brings
// the last one back. Text from the server is only ever set as textContent; ages count
// against the server's clock. All that changes lives in `state`.

import {make} from './dom.js?key=%KEY%';
import {ageState} from './lib/colours.js?key=%KEY%';
import {EXPO_KEYS, keyPress, moveSelection} from './lib/keys.js?key=%KEY%';
import {tableText} from './lib/text.js?key=%KEY%';
import {ageText, clockOffset, serverTime} from './lib/time.js?key=%KEY%';
import {openLink} from './link.js?key=%KEY%';

const el = {
    count: document.getElementById('count'),
    link: document.getElementById('link'),
    recall: document.getElementById('recall'),
    groups: document.getElementById('groups')
};

const state = {
    key: new URLSearchParams(location.search).get('key') || '',
    link: null,
    board: null,
    clockOffset: 0,  // server time minus Date.now(), in ms
    selected: 0,     // index of the highlighted group (keyboard)
    keyboardUsed: false
};

function send(message) { return !!state.link && state.link.send(message); }

function buildGroup(group, index) {
    const node = make('article', 'group');
    node.dataset.bill = String(group.bill || '');
    node.dataset.table = String(group.table || '');
    node.dataset.queuedAt = String(serverTime(group.queuedAt));
    node.classList.toggle('is-complete', !!group.complete);
    const head = make('header', 'group-head');
    head.appendChild(make('span', 'group-key', index < 9 ? String(index + 1) : ''));
    head.appendChild(make('span', 'group-table', tableText(group.table) || group.bill || ''));
    head.appendChild(make('span', 'group-age'));
    node.appendChild(head);
    if (group.bill)
        node.appendChild(make('div', 'group-bill', group.bill));
    node.appendChild(make('div', 'group-state', group.complete ? '全部完成，可以出菜' : ''));
    const parts = make('ul', 'group-parts');
    for (const part of Array.isArray(group.parts) ? group.parts : [])
        parts.appendChild(make('li', `part${part.done ? ' is-done' : ''}`, part.station || ''));
    node.appendChild(parts);
    return node;
}

function showAges() {
    if (!state.board)
        return;
    const now = Date.now() + state.clockOffset;
    for (const node of el.groups.children) {
        const queued = Number(node.dataset.queuedAt);
        const known = Number.isFinite(queued);
        const age = known ? now - queued : NaN;
        node.querySelector('.group-age').textContent = known ? ageText(age) : '';
        // A complete group waits for the runner, not for the kitchen: no alarm colour.
        const colour =
            node.classList.contains('is-complete') ? '' : ageState(age, state.board.settings);
        node.classList.toggle('is-red', colour === 'red');
        node.classList.toggle('is-amber', colour === 'amber');
    }
}

function showSelection() {
    Array.from(el.groups.children)
        .forEach(
            (node, i) =>
                node.classList.toggle('is-selected', state.keyboardUsed && i === state.selected));
}

// Groups are small: each board is drawn anew.
function render(message) {
    state.board = message;
    const offset = clockOffset(message.now, Date.now());
    if (offset !== null)
        state.clockOffset = offset;
    const groups = Array.isArray(message.groups) ? message.groups : [];
    el.groups.textContent = '';
    groups.forEach((group, index) => el.groups.appendChild(buildGroup(group, index)));
    el.groups.classList.toggle('is-empty', groups.length === 0);
    el.count.textContent = groups.length ? `${groups.length} 桌` : '';
    el.recall.disabled = !message.canRecall;
    state.selected = Math.min(state.selected, Math.max(0, groups.length - 1));
    showSelection();
    showAges();
}

function serve(node) {
    if (!node || node.classList.contains('is-serving'))
        return;
    if (send({type: 'serve', bill: node.dataset.bill, table: node.dataset.table}))
        node.classList.add('is-serving');
}

function recall() {
    if (!el.recall.disabled)
        send({type: 'recall'});
}

function onKey(event) {
    const press = keyPress(event, null, EXPO_KEYS);
    // A held key moves the highlight on; it serves and recalls once.
    if (!press || (!press.once && !press.move))
        return;
    const nodes = el.groups.children;
    if (press.action === 'number') {
        serve(nodes[press.index]);
    } else if (press.move) {
        state.keyboardUsed = true;
        state.selected = moveSelection(state.selected, press.action, nodes.length, 1);
        showSelection();
    } else if (press.action === 'serve') {
        if (!state.keyboardUsed) {
            state.keyboardUsed = true;
            showSelection();
        } else {
            serve(nodes[state.selected]);
        }
    } else if (press.action === 'recall') {
        recall();
    }
    event.preventDefault();
}

el.groups.addEventListener('click', (event) => {
    if (event.detail > 1)
        return;
    const node = event.target.closest('.group');
    if (node && el.groups.contains(node))
        serve(node);
});
el.recall.addEventListener('click', recall);
document.addEventListener('keydown', onKey);

setInterval(showAges, 1000);
state.link = openLink(state.key, '&expo=1', el.link, (message) => {
    if (message.type === 'expo')
        render(message);
});
