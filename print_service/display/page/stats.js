// The speed-of-service page: asks /stats.json for the range in the address (or today's
// business day), and draws the totals, the week's day-by-hour grid and a bar chart per
// station as SVG of its own. Text from the server is only ever set as textContent or
// an attribute, never parsed as HTML; nothing is fetched from elsewhere.
(function() {
'use strict';

var SVG = 'http://www.w3.org/2000/svg';
var MAX_DAYS = 92;
var WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六'];

var params = new URLSearchParams(location.search);
var key = params.get('key') || '';

var el = {
    form: document.getElementById('range'),
    from: document.getElementById('from'),
    to: document.getElementById('to'),
    today: document.getElementById('today'),
    csv: document.getElementById('csv'),
    status: document.getElementById('status'),
    totals: document.querySelector('#totals tbody'),
    week: document.getElementById('week'),
    weekTitle: document.getElementById('week-title'),
    stations: document.getElementById('stations')
};

function make(tag, className, text) {
    var node = document.createElement(tag);
    if (className)
        node.className = className;
    if (text !== undefined && text !== null)
        node.textContent = String(text);
    return node;
}

function svg(tag, attributes, text) {
    var node = document.createElementNS(SVG, tag);
    Object.keys(attributes || {})
        .forEach(function(name) { node.setAttribute(name, String(attributes[name])); });
    if (text !== undefined && text !== null)
        node.textContent = String(text);
    return node;
}

function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
}

function duration(seconds) {
    if (seconds === null || seconds === undefined)
        return '—';
    var s = Math.round(seconds);
    var m = Math.floor(s / 60);
    return m > 0 ? m + '分' + (s % 60) + '秒' : s + '秒';
}

function percent(share) {
    if (share === null || share === undefined)
        return '—';
    return (share * 100).toFixed(1) + '%';
}

// A round number at least `value` whose half is whole too, for an axis labelled at
// its bottom, middle and top.
function niceCeil(value) {
    if (!(value > 0))
        return 2;
    var power = Math.pow(10, Math.floor(Math.log10(value)));
    var steps = [1, 1.2, 1.6, 2, 3, 4, 5, 6, 8, 10];
    for (var i = 0; i < steps.length; ++i) {
        var candidate = Math.round(steps[i] * power * 1000) / 1000;
        if (candidate >= value && Number.isInteger(candidate / 2))
            return candidate;
    }
    return 20 * power;
}

function limitClass(seconds, data) {
    if (seconds === null || seconds === undefined)
        return '';
    if (seconds > data.redMinutes * 60)
        return 'is-red';
    if (seconds > data.amberMinutes * 60)
        return 'is-amber';
    return '';
}

function dayLabel(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text || '');
    if (!m)
        return String(text);
    var weekday = new Date(Date.UTC(+m[1], m[2] - 1, +m[3])).getUTCDay();
    return m[2] + '-' + m[3] + ' 周' + WEEKDAYS[weekday];
}

function setStatus(text, isError) {
    el.status.textContent = text;
    el.status.classList.toggle('is-error', !!isError);
}

// --- the totals ---------------------------------------------------------------

function drawTotals(data) {
    clear(el.totals);
    data.stations.forEach(function(station) {
        var t = station.total;
        var row = make('tr');
        row.appendChild(make('td', '', station.name));
        row.appendChild(make('td', '', t.tickets));
        row.appendChild(make('td', '', t.bumped));
        row.appendChild(make('td', limitClass(t.medianSeconds, data), duration(t.medianSeconds)));
        row.appendChild(make('td', limitClass(t.p90Seconds, data), duration(t.p90Seconds)));
        row.appendChild(make('td', '', percent(t.amberShare)));
        row.appendChild(make('td', '', percent(t.redShare)));
        row.appendChild(make('td', '', t.recalls));
        el.totals.appendChild(row);
    });
}

// --- the week: day by hour ----------------------------------------------------

function drawWeek(data) {
    clear(el.week);
    var days = data.week.days;
    el.weekTitle.textContent =
        (days.length >= 7 ? '近七天' : '近' + days.length + '天') + ' · 每小时单数（全部档口）';
    var most = 0;
    data.week.hours.forEach(function(
        row) { row.forEach(function(cell) { most = Math.max(most, cell.tickets); }); });
    var span = spanOf(data.week.hours.map(function(row) {
        return row.map(function(cell, hour) { return {hour: hour, tickets: cell.tickets}; });
    }));
    var shown = span[1] - span[0] + 1;
    var cellW = Math.min(56, Math.floor(24 * 34 / shown)), cellH = 26, left = 86, top = 18;
    var width = left + shown * cellW + 4;
    var height = top + days.length * cellH + 4;
    var chart = svg('svg', {
        viewBox: '0 0 ' + width + ' ' + height,
        role: 'img',
        'aria-label': '每天每小时的单数',
        'class': 'week-chart'
    });
    chart.style.minWidth = '640px';
    for (var h = span[0]; h <= span[1]; ++h) {
        chart.appendChild(
            svg('text',
                {x: left + (h - span[0]) * cellW + cellW / 2, y: 12, 'text-anchor': 'middle'}, h));
    }
    days.forEach(function(day, d) {
        var y = top + d * cellH;
        chart.appendChild(svg('text', {x: 0, y: y + cellH / 2 + 4}, dayLabel(day)));
        data.week.hours[d].forEach(function(cell, hour) {
            if (hour < span[0] || hour > span[1])
                return;
            var x = left + (hour - span[0]) * cellW;
            var rect = svg('rect', {
                x: x + 1,
                y: y + 1,
                width: cellW - 2,
                height: cellH - 2,
                rx: 3,
                'class': cell.tickets > 0 ? 'cell' : 'cell cell-empty',
                'data-day': day,
                'data-hour': hour,
                'data-tickets': cell.tickets
            });
            if (cell.tickets > 0) {
                // Darker blue for more tickets; never so pale that the count cannot be read.
                var strength = 0.25 + 0.75 * cell.tickets / most;
                rect.setAttribute('fill', 'rgba(61, 139, 253, ' + strength.toFixed(3) + ')');
            }
            rect.appendChild(
                svg('title', {},
                    dayLabel(day) + ' ' + hour + '时：' + cell.tickets + ' 单，中位 ' +
                        duration(cell.medianSeconds) + '，撤销 ' + cell.recalls));
            chart.appendChild(rect);
            if (cell.tickets > 0) {
                chart.appendChild(
                    svg('text', {x: x + cellW / 2, y: y + cellH / 2 + 4, 'class': 'cell-count'},
                        cell.tickets));
            }
        });
    });
    el.week.appendChild(chart);
}

// --- a chart per station ------------------------------------------------------

// From the first to the last hour of the day with tickets in any of `lists` (each a
// list of {hour, tickets}); the whole day when there are none.
function spanOf(lists) {
    var first = 24, last = -1;
    lists.forEach(function(list) {
        list.forEach(function(figures) {
            if (figures.tickets > 0) {
                first = Math.min(first, figures.hour);
                last = Math.max(last, figures.hour);
            }
        });
    });
    if (last < 0)
        return [0, 23];
    return [first, last];
}

function drawStation(data, station, span) {
    var box = make('article', 'station');
    box.setAttribute('data-station', station.name);
    box.appendChild(make('h3', '', station.name));
    var t = station.total;
    box.appendChild(make(
        'p', 'station-sum',
        t.tickets + ' 单 · 中位 ' + duration(t.medianSeconds) + ' · 90% ' + duration(t.p90Seconds) +
            ' · 超红灯 ' + percent(t.redShare) + ' · 撤销 ' + t.recalls));
    if (t.tickets === 0) {
        box.appendChild(make('p', 'station-empty', '这段时间没有单'));
        return box;
    }
    var hours = station.hours.slice(span[0], span[1] + 1);
    var width = 640, height = 240;
    var left = 40, right = 44, top = 12, bottom = 26;
    var plotW = width - left - right, plotH = height - top - bottom;
    var band = plotW / hours.length;
    var mostTickets = niceCeil(Math.max.apply(null, hours.map(function(f) { return f.tickets; })));
    var longest = Math.max.apply(
        null,
        hours.map(function(f) { return f.medianSeconds === null ? 0 : f.medianSeconds / 60; }));
    var mostMinutes = niceCeil(Math.max(longest, data.redMinutes) * 1.1);
    var yTickets = function(n) { return top + plotH - plotH * n / mostTickets; };
    var yMinutes = function(
        m) { return top + plotH - plotH * Math.min(m, mostMinutes) / mostMinutes; };

    var chart = svg('svg', {
        viewBox: '0 0 ' + width + ' ' + height,
        role: 'img',
        'aria-label': station.name + ' 每小时单数与完成时间',
        'class': 'station-chart'
    });
    chart.appendChild(svg(
        'line', {x1: left, y1: top + plotH, x2: left + plotW, y2: top + plotH, 'class': 'axis'}));
    [0, mostTickets / 2, mostTickets].forEach(function(n) {
        chart.appendChild(svg('text', {x: left - 6, y: yTickets(n) + 4, 'text-anchor': 'end'}, n));
    });
    [0, mostMinutes / 2, mostMinutes].forEach(function(m) {
        chart.appendChild(svg('text', {x: left + plotW + 6, y: yMinutes(m) + 4}, m + '分'));
    });
    [['limit limit-amber', data.amberMinutes], ['limit limit-red', data.redMinutes]].forEach(
        function(limit) {
            var y = yMinutes(limit[1]);
            chart.appendChild(
                svg('line', {x1: left, y1: y, x2: left + plotW, y2: y, 'class': limit[0]}));
        });

    var points = [];
    hours.forEach(function(f, i) {
        var x = left + i * band;
        if (f.tickets > 0) {
            var y = yTickets(f.tickets);
            var bar = svg('rect', {
                x: x + band * 0.2,
                y: y,
                width: band * 0.6,
                height: top + plotH - y,
                'class': 'bar-rect',
                'data-hour': f.hour,
                'data-tickets': f.tickets
            });
            bar.appendChild(
                svg('title', {},
                    f.hour + '时：' + f.tickets + ' 单，中位 ' + duration(f.medianSeconds) +
                        '，90% ' + duration(f.p90Seconds) + '，超黄灯 ' + percent(f.amberShare) +
                        '，超红灯 ' + percent(f.redShare) + '，撤销 ' + f.recalls));
            chart.appendChild(bar);
        }
        if (band >= 18 || f.hour % 2 === 0) {
            chart.appendChild(
                svg('text', {x: x + band / 2, y: height - 8, 'text-anchor': 'middle'}, f.hour));
        }
        if (f.medianSeconds !== null) {
            points.push({x: x + band / 2, y: yMinutes(f.medianSeconds / 60), f: f});
        }
    });
    if (points.length > 1) {
        chart.appendChild(svg('polyline', {
            'class': 'median-line',
            points:
                points.map(function(p) { return p.x.toFixed(1) + ',' + p.y.toFixed(1); }).join(' ')
        }));
    }
    points.forEach(function(p) {
        var dot = svg('circle', {
            cx: p.x,
            cy: p.y,
            r: 4,
            'class': ('median-dot ' + limitClass(p.f.medianSeconds, data)).trim(),
            'data-hour': p.f.hour,
            'data-median': p.f.medianSeconds
        });
        dot.appendChild(svg('title', {}, p.f.hour + '时 中位 ' + duration(p.f.medianSeconds)));
        chart.appendChild(dot);
    });
    box.appendChild(chart);
    return box;
}

function drawStations(data) {
    clear(el.stations);
    // Every chart shows the same hours.
    var span = spanOf(data.stations.map(function(station) { return station.hours; }));
    data.stations.forEach(function(
        station) { el.stations.appendChild(drawStation(data, station, span)); });
}

// --- loading ------------------------------------------------------------------

// Percent-encoded by hand: URLSearchParams writes a space as "+", which the server
// reads as a plus, and a key with a space would be refused.
function query(from, to) {
    var q = 'key=' + encodeURIComponent(key);
    if (from)
        q += '&from=' + encodeURIComponent(from);
    if (to)
        q += '&to=' + encodeURIComponent(to);
    return q;
}

function describe(data) {
    var limits = '黄灯 ' + data.amberMinutes + ' 分钟 · 红灯 ' + data.redMinutes + ' 分钟';
    if (data.businessDay) {
        return '今天营业日（自 ' + data.start.replace('T', ' ').slice(0, 16) + ' 起） · ' + limits;
    }
    return (data.from === data.to ? data.from : data.from + ' 至 ' + data.to) + ' · ' + limits;
}

var loading = 0;

function load() {
    var from = params.get('from') || '';
    var to = params.get('to') || '';
    var mine = ++loading;
    setStatus('读取中…');
    document.body.classList.add('is-loading');
    fetch('/stats.json?' + query(from, to), {cache: 'no-store'})
        .then(function(response) {
            if (!response.ok) {
                return response.text().then(function(text) { throw new Error(text.trim()); });
            }
            return response.json();
        })
        .then(function(data) {
            if (mine !== loading)
                return;
            el.from.value = data.from;
            el.to.value = data.to;
            // The business day starts at the last close, not at midnight: the file is asked
            // for in the same words as the figures.
            el.csv.href =
                '/stats.csv?' + (data.businessDay ? query('', '') : query(data.from, data.to));
            setStatus(describe(data));
            drawTotals(data);
            drawWeek(data);
            drawStations(data);
            document.body.classList.remove('is-loading');
            document.body.classList.add('is-drawn');
        })
        .catch(function(error) {
            if (mine !== loading)
                return;
            setStatus('查询失败：' + (error && error.message ? error.message : '连接中断'), true);
            document.body.classList.remove('is-loading');
        });
}

function daysBetween(from, to) {
    return Math.round((Date.parse(to + 'T00:00:00Z') - Date.parse(from + 'T00:00:00Z')) / 86400000);
}

el.form.addEventListener('submit', function(event) {
    event.preventDefault();
    var from = el.from.value, to = el.to.value;
    if (!from || !to)
        return setStatus('请选择开始和结束日期', true);
    if (to < from)
        return setStatus('结束日期早于开始日期', true);
    if (daysBetween(from, to) + 1 > MAX_DAYS)
        return setStatus('最多查询 ' + MAX_DAYS + ' 天', true);
    params.set('from', from);
    params.set('to', to);
    history.replaceState(null, '', location.pathname + '?' + query(from, to));
    load();
});

el.today.addEventListener('click', function() {
    params.delete('from');
    params.delete('to');
    history.replaceState(null, '', location.pathname + '?' + query('', ''));
    load();
});

load();
})();
