// The kitchen display page of one station: keeps a WebSocket to Cookhub, draws every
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

  var socket = null;
  var retryDelay = 500;
  var retryTimer = 0;
  // The server says something at least every 2 s; a link silent for longer than
  // this is dead even if the browser has not noticed (a tablet off the network), and
  // so is an attempt that has not opened by then.
  var SILENT_LIMIT_MS = 5000;
  var heardAt = 0;               // Date.now() of the last message or of the opening
  var board = null;
  var clockOffset = 0;           // server time minus Date.now(), in ms
  var cardNodes = new Map();     // card id -> element
  var seen = loadSeen();         // card ids this screen has already shown
  var firstBoard = seen.size === 0;
  var selected = 0;              // index of the highlighted card (keyboard)
  var audio = null;

  function make(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null && text !== '') node.textContent = String(text);
    return node;
  }

  // "yyyy-MM-ddThh:mm:ss[.zzz]" as written by the server, read as a count of ms on one
  // fixed scale (no time zone, no daylight saving), so differences are exact.
  function serverTime(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,3}))?/.exec(text || '');
    if (!m) return NaN;
    return Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6], m[7] ? +(m[7] + '00').slice(0, 3) : 0);
  }

  function number(value) {
    var n = Number(value);
    if (!isFinite(n)) return '';
    return String(Math.round(n * 100) / 100);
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

  function setLink(state, text) {
    el.link.className = 'bar-link is-' + state;
    el.link.textContent = text;
    document.body.classList.toggle('is-offline', state !== 'online');
  }

  function connect() {
    clearTimeout(retryTimer);
    var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    var url = scheme + location.host + '/ws?key=' + encodeURIComponent(key) +
      '&station=' + encodeURIComponent(stationId);
    try {
      socket = new WebSocket(url);
    } catch (e) {
      scheduleReconnect('离线');
      return;
    }
    heardAt = Date.now();
    socket.onopen = function () {
      retryDelay = 500;
      heardAt = Date.now();
      setLink('online', '在线');
    };
    socket.onmessage = function (event) {
      heardAt = Date.now();
      var message;
      try {
        message = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      if (message && message.type === 'board') render(message);
    };
    socket.onclose = function (event) {
      socket = null;
      var code = event ? event.code : 0;
      scheduleReconnect(
          code === 1008     ? '拒绝连接（密钥或档口有误）' :
              code === 4429 ? '屏幕已满，请关闭不用的屏幕' :
                              '离线');
    };
    socket.onerror = function () { /* onclose follows */ };
  }

  function checkSilence() {
      // Opening (0) or open (1): either way, silence this long means no live link.
      if (!socket || socket.readyState > 1 || Date.now() - heardAt <= SILENT_LIMIT_MS)
          return;
      // Dropped without waiting for a close handshake the dead link cannot carry.
      var dead = socket;
      socket = null;
      dead.onclose = dead.onmessage = dead.onerror = null;
      try { dead.close(); } catch (e) { /* already closing */ }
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

  function send(message) {
    if (!socket || socket.readyState !== 1) return false;
    socket.send(JSON.stringify(message));
    return true;
  }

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
    return node;
  }

  function updateCard(node, card, index) {
    node.querySelector('.card-key').textContent = index < 9 ? String(index + 1) : '';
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
    if (node && el.cards.contains(node)) bump(node);
  });
  el.recall.addEventListener('click', function () { unlockAudio(); recall(); });
  el.sound.addEventListener('click', toggleSound);

  document.addEventListener('keydown', function (event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    unlockAudio();
    var nodes = el.cards.children;
    var k = event.key;
    var step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns(), ArrowDown: columns() }[k];
    // A held key repeats: it moves the highlight, but bumps, recalls and switches once.
    var once = !event.repeat;
    if (/^[1-9]$/.test(k)) {
      if (once) bump(nodes[Number(k) - 1]);
    } else if (step) {
      keyboardUsed = true;
      selected = Math.max(0, Math.min(nodes.length - 1, selected + step));
      showSelection(true);
    } else if (k === 'Enter' || k === ' ') {
      if (event.target && event.target.tagName === 'BUTTON') return;
      // Only a highlighted card is bumped: the first press shows the highlight.
      if (!keyboardUsed) {
        keyboardUsed = true;
        showSelection(true);
      } else if (once) {
        bump(nodes[selected]);
      }
    } else if (k === 'r' || k === 'R' || k === 'Backspace' || k === '0') {
      if (once) recall();
    } else if (k === 's' || k === 'S') {
      if (once) toggleSound();
    } else {
      return;
    }
    event.preventDefault();
  });

  setInterval(showAges, 1000);
  setInterval(checkSilence, 500);
  unlockAudio();  // runs at once where the browser allows sound without a touch
  showSoundSwitch();
  setLink('offline', '连接中…');
  connect();
})();
