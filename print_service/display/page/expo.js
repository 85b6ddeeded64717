// The expeditor's page: every open bill and table of all stations, each station's part
// open or done, oldest first; a touch (or its number key) serves a group, recall brings
// the last one back. The link and the helpers are common.js's; text from the server is
// only ever set as textContent. Ages count against the server's clock.
(function() {
'use strict';

var key = new URLSearchParams(location.search).get('key') || '';
var shared = window.KitchenDisplay;
var make = shared.make;
var serverTime = shared.serverTime;
var el = {
    count: document.getElementById('count'),
    link: document.getElementById('link'),
    recall: document.getElementById('recall'),
    groups: document.getElementById('groups')
};
var link = null;
var board = null;
var clockOffset = 0;
var selected = 0;
var keyboardUsed = false;

function send(message) { return !!link && link.send(message); }

function buildGroup(group, index) {
    var node = make('article', 'group');
    node.dataset.bill = String(group.bill || '');
    node.dataset.table = String(group.table || '');
    node.dataset.queuedAt = String(serverTime(group.queuedAt));
    node.classList.toggle('is-complete', !!group.complete);
    var head = make('header', 'group-head');
    head.appendChild(make('span', 'group-key', index < 9 ? String(index + 1) : ''));
    head.appendChild(
        make('span', 'group-table', shared.tableText(group.table) || group.bill || ''));
    head.appendChild(make('span', 'group-age'));
    node.appendChild(head);
    if (group.bill)
        node.appendChild(make('div', 'group-bill', group.bill));
    node.appendChild(make('div', 'group-state', group.complete ? '全部完成，可以出菜' : ''));
    var parts = make('ul', 'group-parts');
    (Array.isArray(group.parts) ? group.parts : []).forEach(function(part) {
        parts.appendChild(make('li', 'part' + (part.done ? ' is-done' : ''), part.station || ''));
    });
    node.appendChild(parts);
    return node;
}

function showAges() {
    if (!board)
        return;
    var now = Date.now() + clockOffset;
    var amber = Number(board.settings && board.settings.amberMinutes) * 60000;
    var red = Number(board.settings && board.settings.redMinutes) * 60000;
    Array.prototype.forEach.call(el.groups.children, function(node) {
        var queued = Number(node.dataset.queuedAt);
        var age = isFinite(queued) ? now - queued : 0;
        node.querySelector('.group-age').textContent = isFinite(queued) ? shared.ageText(age) : '';
        var complete = node.classList.contains('is-complete');
        var isRed = !complete && red > 0 && age >= red;
        node.classList.toggle('is-red', isRed);
        node.classList.toggle('is-amber', !complete && !isRed && amber > 0 && age >= amber);
    });
}

// Groups are small: each board is drawn anew.
function render(message) {
    board = message;
    var now = serverTime(message.now);
    if (isFinite(now))
        clockOffset = now - Date.now();
    var groups = Array.isArray(message.groups) ? message.groups : [];
    el.groups.textContent = '';
    groups.forEach(function(group, index) { el.groups.appendChild(buildGroup(group, index)); });
    el.groups.classList.toggle('is-empty', groups.length === 0);
    el.count.textContent = groups.length ? groups.length + ' 桌' : '';
    el.recall.disabled = !message.canRecall;
    selected = Math.min(selected, Math.max(0, groups.length - 1));
    showSelection();
    showAges();
}

function serve(node) {
    if (!node || node.classList.contains('is-serving'))
        return;
    if (send({type: 'serve', bill: node.dataset.bill, table: node.dataset.table})) {
        node.classList.add('is-serving');
    }
}

function showSelection() {
    Array.prototype.forEach.call(
        el.groups.children,
        function(
            node, i) { node.classList.toggle('is-selected', keyboardUsed && i === selected); });
}

el.groups.addEventListener('click', function(event) {
    if (event.detail > 1)
        return;
    var node = event.target.closest('.group');
    if (node && el.groups.contains(node))
        serve(node);
});
el.recall.addEventListener('click', function() {
    if (!el.recall.disabled)
        send({type: 'recall'});
});
document.addEventListener('keydown', function(event) {
    if (event.ctrlKey || event.altKey || event.metaKey || event.repeat && !/^Arrow/.test(event.key))
        return;
    var nodes = el.groups.children;
    var k = event.key;
    if (/^[1-9]$/.test(k)) {
        serve(nodes[Number(k) - 1]);
    } else if (k === 'ArrowRight' || k === 'ArrowLeft') {
        keyboardUsed = true;
        selected =
            Math.max(0, Math.min(nodes.length - 1, selected + (k === 'ArrowRight' ? 1 : -1)));
        showSelection();
    } else if (k === 'Enter' || k === ' ') {
        if (!keyboardUsed) {
            keyboardUsed = true;
            showSelection();
        } else
            serve(nodes[selected]);
    } else if (k === 'r' || k === 'R' || k === '0' || k === 'Backspace') {
        if (!el.recall.disabled)
            send({type: 'recall'});
    } else {
        return;
    }
    event.preventDefault();
});

setInterval(showAges, 1000);
link = shared.openLink(key, '&expo=1', el.link, function(message) {
    if (message.type === 'expo')
        render(message);
});
})();
