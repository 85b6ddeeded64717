// The kitchen display page of one station: over the link of common.js, draws every
// board the server pushes, and sends bumps and recalls. Text from the server is only
// ever set as textContent, never parsed as HTML. Ages count against the server's clock.
(function () {
  'use strict';

  var params = new URLSearchParams(location.search);
  var key = params.get('key') || '';
  var stationMatch = /\/station\/([^\/?#]+)/.exec(location.pathname);
  var stationId = stationMatch ? decodeURIComponent(stationMatch[1]) : (params.get('station') || '');

  var KIND_CLASSES = {
    dcd: 'kind-order', cpd: 'kind-output', ccd: 'kind-hurry',
    jqd: 'kind-now', jqcpd: 'kind-now', zqd: 'kind-hold', zqcpd: 'kind-hold',
    tcd: 'kind-return', tccpd: 'kind-return', ztcpd: 'kind-transfer', cpztcpd: 'kind-transfer'
  };
  var SOUND_KEY = 'cookhub.display.sound';
  // Cards this screen has shown, kept over a reload so that a recall after one does
  // not chime as if the ticket were new.
  var SEEN_KEY = 'cookhub.display.seen.' + stationId;
  var SEEN_KEEP = 500;

  var el = {
    station: document.getElementById('station'),
    count: document.getElementById('count'),
    link: document.getElementById('link'),
    recall: document.getElementById('recall'),
    sound: document.getElementById('sound'),
    printer: document.getElementById('printer'),
    cards: document.getElementById('cards'),
    allday: document.getElementById('allday')
  };

  var shared = window.KitchenDisplay;
  var make = shared.make;
  var serverTime = shared.serverTime;
  var tableText = shared.tableText;
  var ageText = shared.ageText;
  var link = null;
  var board = null;
  var clockOffset = 0;           // server time minus Date.now(), in ms
  var cardNodes = new Map();     // card id -> element
  var seen = loadSeen();         // card ids this screen has already shown
  var firstBoard = seen.size === 0;
  var selected = 0;              // index of the highlighted card (keyboard)
  var audio = null;

  function number(value) {
    var n = Number(value);
    if (!isFinite(n)) return '';
    return String(Math.round(n * 100) / 100);
  }

  function loadSeen() {
    try {
      var ids = JSON.parse(sessionStorage.getItem(SEEN_KEY) || '[]');
      return new Set(Array.isArray(ids) ? ids.map(String) : []);
    } catch (e) {
      return new Set();
    }
  }

  function saveSeen() {
    var ids = Array.from(seen);
    if (ids.length > SEEN_KEEP) {
      ids = ids.slice(-SEEN_KEEP);
      seen = new Set(ids);
    }
    try { sessionStorage.setItem(SEEN_KEY, JSON.stringify(ids)); } catch (e) { /* full or private */ }
  }

  // --- connection -------------------------------------------------------------------

  function send(message) { return !!link && link.send(message); }

  // --- sound ------------------------------------------------------------------------

  function soundOn() {
    var stored = null;
    try { stored = localStorage.getItem(SOUND_KEY); } catch (e) { /* private mode */ }
    if (stored === '1') return true;
    if (stored === '0') return false;
    return !board || !board.settings || board.settings.sound !== false;
  }

  function showSoundSwitch() {
    var on = soundOn();
    // Until the first touch a tablet's browser keeps audio blocked: say so on the switch.
    var blocked = on && (!audio || audio.state !== 'running');
    el.sound.setAttribute('aria-pressed', on ? 'true' : 'false');
    el.sound.firstChild.textContent = !on ? '声音：关' : blocked ? '声音：点按启用' : '声音：开';
  }

  function toggleSound() {
    try { localStorage.setItem(SOUND_KEY, soundOn() ? '0' : '1'); } catch (e) { /* private mode */ }
    showSoundSwitch();
    unlockAudio();
  }

  // Browsers start audio only after a touch or key; every interaction unlocks it.
  function unlockAudio() {
    if (!audio) {
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      try { audio = new Context(); } catch (e) { return; }
      audio.onstatechange = showSoundSwitch;
    }
    if (audio.state === 'suspended') audio.resume();
  }

  function chime() {
    if (!soundOn()) return;
    unlockAudio();
    if (!audio || audio.state !== 'running') return;
    var start = audio.currentTime + 0.01;
    [880, 1320].forEach(function (frequency, i) {
      var osc = audio.createOscillator();
      var gain = audio.createGain();
      var t = start + i * 0.18;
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

  // --- drawing ----------------------------------------------------------------------

  function buildCard(card) {
    var node = make('article', 'card ' + (KIND_CLASSES[card.kind] || 'kind-other'));
    node.dataset.id = String(card.id);
    node.tabIndex = -1;

    var head = make('header', 'card-head');
    head.appendChild(make('span', 'card-key'));
    head.appendChild(make('span', 'card-title', card.title || ''));
    head.appendChild(make('span', 'card-age'));
    node.appendChild(head);

    var where = make('div', 'card-where');
    var table = make('span', 'card-table', tableText(card.table));
    if (card.oldTable) {
      where.appendChild(make('span', 'card-oldtable', tableText(card.oldTable)));
      where.appendChild(make('span', 'card-arrow', '→'));
    }
    where.appendChild(table);
    node.appendChild(where);

    var meta = make('div', 'card-meta');
    if (card.bill) meta.appendChild(make('span', 'card-bill', card.bill));
    if (card.operator) meta.appendChild(make('span', 'card-operator', card.operator));
    meta.appendChild(make('span', 'card-print'));
    node.appendChild(meta);

    var list = make('ul', 'card-dishes');
    (Array.isArray(card.dishes) ? card.dishes : []).forEach(function (dish) {
      var item = make('li', 'dish');
      if (dish.line)
          item.dataset.line = String(dish.line);
      var line = make('div', 'dish-line');
      line.appendChild(make('span', 'dish-name', dish.name || ''));
      var qty = make('span', 'dish-qty');
      qty.appendChild(make('b', '', '×' + number(dish.quantity)));
      if (dish.unit) qty.appendChild(make('span', 'dish-unit', dish.unit));
      line.appendChild(qty);
      item.appendChild(line);
      [['spec', 'dish-spec'], ['remark', 'dish-remark'], ['reason', 'dish-reason']].forEach(function (f) {
        if (dish[f[0]]) item.appendChild(make('div', 'dish-note ' + f[1], dish[f[0]]));
      });
      list.appendChild(item);
    });
    node.appendChild(list);
    node.appendChild(make('div', 'card-others'));
    return node;
  }

  // "其他档口已完成", or the stations of the same bill still at work.
  function othersText(others) {
      if (!others || !Array.isArray(others.stations) || others.stations.length === 0)
          return '';
      var open = Array.isArray(others.open) ? others.open : [];
      return open.length === 0 ? '其他档口已完成' : '待 ' + open.join('、');
  }

  function updateCard(node, card, index) {
    node.querySelector('.card-key').textContent = index < 9 ? String(index + 1) : '';
    var crossed = new Set();
    (Array.isArray(card.dishes) ? card.dishes : []).forEach(function(dish) {
        if (dish.crossed)
            crossed.add(String(dish.line));
    });
    node.querySelectorAll('.dish').forEach(function(
        item) { item.classList.toggle('is-crossed', crossed.has(item.dataset.line)); });
    var others = node.querySelector('.card-others');
    var text = othersText(card.others);
    others.textContent = text;
    others.hidden = !text;
    others.classList.toggle('is-done', text === '其他档口已完成');
    var waiting = card.printState !== 'Y';
    node.classList.toggle('is-unprinted', waiting);
    node.querySelector('.card-print').textContent = waiting ? '未打印' : '';
    node.dataset.queuedAt = String(serverTime(card.queuedAt));
  }

  function showAges() {
    if (!board) return;
    var now = Date.now() + clockOffset;
    var amber = Number(board.settings && board.settings.amberMinutes) * 60000;
    var red = Number(board.settings && board.settings.redMinutes) * 60000;
    cardNodes.forEach(function (node) {
      var queued = Number(node.dataset.queuedAt);
      var age = isFinite(queued) ? now - queued : 0;
      node.querySelector('.card-age').textContent = isFinite(queued) ? ageText(age) : '';
      var isRed = red > 0 && age >= red;
      node.classList.toggle('is-red', isRed);
      node.classList.toggle('is-amber', !isRed && amber > 0 && age >= amber);
    });
  }

  function showPrinter(printer) {
    var condition = printer && printer.condition ? String(printer.condition) : '';
    // Out of paper or an open cover stops the printer as surely as no answer does.
    var fault = !!(printer && printer.fault) || /缺纸|开盖/.test(condition);
    var backup = printer && printer.backup ? String(printer.backup) : '';
    if (backup) {
        // Its tickets print elsewhere: the cooks must know where to look for paper.
        el.printer.hidden = false;
        el.printer.className = 'printer is-warning';
        el.printer.textContent = '';
        el.printer.appendChild(make('b', '', '打印机' + (printer.name ? ' ' + printer.name : '')));
        el.printer.appendChild(
            make('span', '', (printer.autoBackup ? '故障，已自动转到 ' : '已转到 ') + backup));
        return;
    }
    if (!fault && !condition) {
      el.printer.hidden = true;
      el.printer.textContent = '';
      return;
    }
    el.printer.hidden = false;
    el.printer.className = 'printer ' + (fault ? 'is-fault' : 'is-warning');
    el.printer.textContent = '';
    el.printer.appendChild(make('b', '', '打印机' + (printer.name ? ' ' + printer.name : '')));
    el.printer.appendChild(make('span', '', condition || '故障，无法连接'));
    if (fault) el.printer.appendChild(make('span', 'printer-hint', '新单照常显示在屏幕上'));
  }

  function showAllDay(rows) {
    el.allday.textContent = '';
    (Array.isArray(rows) ? rows : []).forEach(function (row) {
      var item = make('li', 'allday-row');
      item.appendChild(make('span', 'allday-dish', row.dish || ''));
      var qty = make('span', 'allday-qty');
      qty.appendChild(make('b', '', number(row.quantity)));
      if (row.unit) qty.appendChild(make('span', 'allday-unit', row.unit));
      item.appendChild(qty);
      el.allday.appendChild(item);
    });
  }

  function render(message) {
    board = message;
    var now = serverTime(message.now);
    if (isFinite(now)) clockOffset = now - Date.now();

    if (message.station) {
      var name = message.station.name || ('档口 ' + message.station.id);
      el.station.textContent = name;
      document.title = name + ' · 厨房显示';
    }
    showPrinter(message.printer);
    showAllDay(message.allDay);
    el.recall.disabled = !message.canRecall;
    showSoundSwitch();

    var cards = Array.isArray(message.cards) ? message.cards : [];
    var keep = new Set();
    var fresh = false;
    var seenBefore = seen.size;
    cards.forEach(function (card, index) {
      var id = String(card.id);
      keep.add(id);
      var node = cardNodes.get(id);
      if (!node) {
        node = buildCard(card);
        cardNodes.set(id, node);
      }
      if (!seen.has(id)) {
        seen.add(id);
        if (!firstBoard) fresh = true;
      }
      node.classList.remove('is-bumping');
      updateCard(node, card, index);
      // Moves only what is out of place, so unchanged cards are not redrawn.
      if (el.cards.children[index] !== node) el.cards.insertBefore(node, el.cards.children[index] || null);
    });
    cardNodes.forEach(function (node, id) {
      if (!keep.has(id)) {
        node.remove();
        cardNodes.delete(id);
      }
    });
    el.cards.classList.toggle('is-empty', cards.length === 0);
    el.count.textContent = cards.length ? cards.length + ' 单' : '';
    selected = Math.min(selected, Math.max(0, cards.length - 1));
    showSelection(false);
    showAges();
    if (seen.size !== seenBefore) saveSeen();
    if (fresh) chime();
    firstBoard = false;
  }

  // --- bump, recall, keys -----------------------------------------------------------

  // When the last bump was sent: the next card slides into the bumped one's place at
  // once, and a double tap must not bump it too.
  var lastBumpAt = 0;
  var kTapGuardMs = 400;

  function bump(node) {
    if (!node || node.classList.contains('is-bumping')) return;
    if (!send({ type: 'bump', id: node.dataset.id })) return;
    lastBumpAt = Date.now();
    node.classList.add('is-bumping');
    // The next board removes the card; should none come, the card comes back.
    setTimeout(function () { node.classList.remove('is-bumping'); }, 4000);
  }

  function recall() {
    if (!el.recall.disabled) send({ type: 'recall' });
  }

  // A dish line crossed off or back; the board that follows shows it on every screen.
  function cross(node, item) {
      var line = Number(item && item.dataset.line);
      if (!node || !line)
          return;
      send({type: 'cross', id: node.dataset.id, line: line});
  }

  var keyboardUsed = false;
  function showSelection(scroll) {
    var nodes = el.cards.children;
    for (var i = 0; i < nodes.length; ++i) {
      nodes[i].classList.toggle('is-selected', keyboardUsed && i === selected);
    }
    if (scroll && nodes[selected]) nodes[selected].scrollIntoView({ block: 'nearest' });
  }

  // How many cards a row holds now, for the up and down arrows.
  function columns() {
    var nodes = el.cards.children;
    if (nodes.length < 2) return 1;
    var top = nodes[0].offsetTop;
    for (var i = 1; i < nodes.length; ++i) if (nodes[i].offsetTop !== top) return i;
    return nodes.length;
  }

  el.cards.addEventListener('click', function (event) {
    unlockAudio();
    var node = event.target.closest('.card');
    if (event.detail > 1 || Date.now() - lastBumpAt < kTapGuardMs) return;
    if (!node || !el.cards.contains(node))
        return;
    // A touch on a dish crosses it off; anywhere else on the card bumps it.
    var item = event.target.closest('.dish');
    if (item && item.dataset.line)
        cross(node, item);
    else
        bump(node);
  });
  el.recall.addEventListener('click', function () { unlockAudio(); recall(); });
  el.sound.addEventListener('click', toggleSound);

  // The board's key map (a bump bar's keys), or today's keys when it has none.
  var DEFAULT_KEYS = {
      bump: ['Enter', ' '],
      recall: ['r', 'R', '0', 'Backspace'],
      next: ['ArrowRight'],
      previous: ['ArrowLeft'],
      up: ['ArrowUp'],
      down: ['ArrowDown'],
      cross: ['x', 'X'],
      sound: ['s', 'S']
  };
  function keyAction(key) {
      var keys = (board && board.settings && board.settings.keys) || DEFAULT_KEYS;
      for (var action in DEFAULT_KEYS) {
          var list = Array.isArray(keys[action]) ? keys[action] : DEFAULT_KEYS[action];
          if (list.indexOf(key) >= 0)
              return action;
      }
      return '';
  }

  document.addEventListener('keydown', function (event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    unlockAudio();
    var nodes = el.cards.children;
    var k = event.key;
    var action = keyAction(k);
    var step = {next: 1, previous: -1, up: -columns(), down: columns()}[action];
    // A held key repeats: it moves the highlight, but bumps, recalls and switches once.
    var once = !event.repeat;
    if (!action && /^[1-9]$/.test(k)) {
        if (once)
            bump(nodes[Number(k) - 1]);
    } else if (step) {
        keyboardUsed = true;
        selected = Math.max(0, Math.min(nodes.length - 1, selected + step));
        showSelection(true);
    } else if (action === 'bump' || action === 'cross') {
        if (event.target && event.target.tagName === 'BUTTON')
            return;
        // Only a highlighted card is bumped or crossed: the first press shows the highlight.
        if (!keyboardUsed) {
            keyboardUsed = true;
            showSelection(true);
        } else if (once && action === 'bump') {
            bump(nodes[selected]);
        } else if (once && nodes[selected]) {
            cross(
                nodes[selected],
                nodes[selected].querySelector('.dish[data-line]:not(.is-crossed)'));
        }
    } else if (action === 'recall') {
        if (once)
            recall();
    } else if (action === 'sound') {
        if (once)
            toggleSound();
    } else {
        return;
    }
    event.preventDefault();
  });

  setInterval(showAges, 1000);
  unlockAudio();  // runs at once where the browser allows sound without a touch
  showSoundSwitch();
  link =
      shared.openLink(key, '&station=' + encodeURIComponent(stationId), el.link, function(message) {
          if (message.type === 'board')
              render(message);
      });
})();
