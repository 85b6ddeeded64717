// The speed-of-service page: asks /stats.json for the range in the address (or today's
// business day), and draws the totals, the week's day-by-hour grid and a bar chart per
// station as SVG of its own. Text from the server is only ever set as textContent or
// an attribute, never parsed as HTML; nothing is fetched from elsewhere. The figures'
// words and scales are in lib/stats_figures.js; all that changes lives in `state`.

import {clear, make, svg} from './dom.js?key=%KEY%';
import {dayLabel, duration, limitClass, niceCeil, percent, rangeProblem, spanOf, statsQuery} from './lib/stats_figures.js?key=%KEY%';

const el = {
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

const state = {
    params: new URLSearchParams(location.search),
    loading: 0  // the latest request: an older answer arriving late is dropped
};

function key() { return state.params.get('key') || ''; }

function setStatus(text, isError) {
    el.status.textContent = text;
    el.status.classList.toggle('is-error', !!isError);
}

// --- the totals ---------------------------------------------------------------------

function drawTotals(data) {
    clear(el.totals);
    for (const station of data.stations) {
        const t = station.total;
        const row = make('tr');
        row.appendChild(make('td', '', station.name));
        row.appendChild(make('td', '', t.tickets));
        row.appendChild(make('td', '', t.bumped));
        row.appendChild(make('td', limitClass(t.medianSeconds, data), duration(t.medianSeconds)));
        row.appendChild(make('td', limitClass(t.p90Seconds, data), duration(t.p90Seconds)));
        row.appendChild(make('td', '', percent(t.amberShare)));
        row.appendChild(make('td', '', percent(t.redShare)));
        row.appendChild(make('td', '', t.recalls));
        el.totals.appendChild(row);
    }
}

// --- the week: day by hour ----------------------------------------------------------

function drawWeek(data) {
    clear(el.week);
    const days = data.week.days;
    el.weekTitle.textContent =
        `${days.length >= 7 ? '近七天' : `近${days.length}天`} · 每小时单数（全部档口）`;
    let most = 0;
    for (const row of data.week.hours) {
        for (const cell of row) most = Math.max(most, cell.tickets);
    }
    const span = spanOf(
        data.week.hours.map((row) => row.map((cell, hour) => ({hour, tickets: cell.tickets}))));
    const shown = span[1] - span[0] + 1;
    const cellW = Math.min(56, Math.floor(24 * 34 / shown));
    const cellH = 26;
    const left = 86;
    const top = 18;
    const width = left + shown * cellW + 4;
    const height = top + days.length * cellH + 4;
    const chart = svg('svg', {
        viewBox: `0 0 ${width} ${height}`,
        role: 'img',
        'aria-label': '每天每小时的单数',
        class: 'week-chart'
    });
    chart.style.minWidth = '640px';
    for (let h = span[0]; h <= span[1]; ++h) {
        chart.appendChild(
            svg('text',
                {x: left + (h - span[0]) * cellW + cellW / 2, y: 12, 'text-anchor': 'middle'}, h));
    }
    days.forEach((day, d) => {
        const y = top + d * cellH;
        chart.appendChild(svg('text', {x: 0, y: y + cellH / 2 + 4}, dayLabel(day)));
        data.week.hours[d].forEach((cell, hour) => {
            if (hour < span[0] || hour > span[1])
                return;
            const x = left + (hour - span[0]) * cellW;
            const rect = svg('rect', {
                x: x + 1,
                y: y + 1,
                width: cellW - 2,
                height: cellH - 2,
                rx: 3,
                class: cell.tickets > 0 ? 'cell' : 'cell cell-empty',
                'data-day': day,
                'data-hour': hour,
                'data-tickets': cell.tickets
            });
            if (cell.tickets > 0) {
                // Darker blue for more tickets; never so pale that the count cannot be read.
                const strength = 0.25 + 0.75 * cell.tickets / most;
                rect.setAttribute('fill', `rgba(61, 139, 253, ${strength.toFixed(3)})`);
            }
            rect.appendChild(
                svg('title', {},
                    `${dayLabel(day)} ${hour}时：${cell.tickets} 单，中位 ${
                        duration(cell.medianSeconds)}，撤销 ${cell.recalls}`));
            chart.appendChild(rect);
            if (cell.tickets > 0) {
                chart.appendChild(
                    svg('text', {x: x + cellW / 2, y: y + cellH / 2 + 4, class: 'cell-count'},
                        cell.tickets));
            }
        });
    });
    el.week.appendChild(chart);
}

// --- a chart per station ------------------------------------------------------------

function drawStation(data, station, span) {
    const box = make('article', 'station');
    box.setAttribute('data-station', station.name);
    box.appendChild(make('h3', '', station.name));
    const t = station.total;
    box.appendChild(make(
        'p', 'station-sum',
        `${t.tickets} 单 · 中位 ${duration(t.medianSeconds)} · 90% ${
            duration(t.p90Seconds)} · 超红灯 ${percent(t.redShare)} · 撤销 ${t.recalls}`));
    if (t.tickets === 0) {
        box.appendChild(make('p', 'station-empty', '这段时间没有单'));
        return box;
    }
    const hours = station.hours.slice(span[0], span[1] + 1);
    const width = 640;
    const height = 240;
    const left = 40;
    const right = 44;
    const top = 12;
    const bottom = 26;
    const plotW = width - left - right;
    const plotH = height - top - bottom;
    const band = plotW / hours.length;
    const mostTickets = niceCeil(Math.max(...hours.map((f) => f.tickets)));
    const longest =
        Math.max(...hours.map((f) => (f.medianSeconds === null ? 0 : f.medianSeconds / 60)));
    const mostMinutes = niceCeil(Math.max(longest, data.redMinutes) * 1.1);
    const yTickets = (n) => top + plotH - plotH * n / mostTickets;
    const yMinutes = (m) => top + plotH - plotH * Math.min(m, mostMinutes) / mostMinutes;

    const chart = svg('svg', {
        viewBox: `0 0 ${width} ${height}`,
        role: 'img',
        'aria-label': `${station.name} 每小时单数与完成时间`,
        class: 'station-chart'
    });
    chart.appendChild(
        svg('line', {x1: left, y1: top + plotH, x2: left + plotW, y2: top + plotH, class: 'axis'}));
    for (const n of [0, mostTickets / 2, mostTickets])
        chart.appendChild(svg('text', {x: left - 6, y: yTickets(n) + 4, 'text-anchor': 'end'}, n));
    for (const m of [0, mostMinutes / 2, mostMinutes])
        chart.appendChild(svg('text', {x: left + plotW + 6, y: yMinutes(m) + 4}, `${m}分`));
    for (const [className, minutes] of [
             ['limit limit-amber', data.amberMinutes], ['limit limit-red', data.redMinutes]]) {
        const y = yMinutes(minutes);
        chart.appendChild(
            svg('line', {x1: left, y1: y, x2: left + plotW, y2: y, class: className}));
    }

    const points = [];
    hours.forEach((f, i) => {
        const x = left + i * band;
        if (f.tickets > 0) {
            const y = yTickets(f.tickets);
            const bar = svg('rect', {
                x: x + band * 0.2,
                y,
                width: band * 0.6,
                height: top + plotH - y,
                class: 'bar-rect',
                'data-hour': f.hour,
                'data-tickets': f.tickets
            });
            bar.appendChild(
                svg('title', {},
                    `${f.hour}时：${f.tickets} 单，中位 ${duration(f.medianSeconds)}，90% ${
                        duration(f.p90Seconds)}，超黄灯 ${percent(f.amberShare)}，超红灯 ${
                        percent(f.redShare)}，撤销 ${f.recalls}`));
            chart.appendChild(bar);
        }
        if (band >= 18 || f.hour % 2 === 0) {
            chart.appendChild(
                svg('text', {x: x + band / 2, y: height - 8, 'text-anchor': 'middle'}, f.hour));
        }
        if (f.medianSeconds !== null)
            points.push({x: x + band / 2, y: yMinutes(f.medianSeconds / 60), f});
    });
    if (points.length > 1) {
        chart.appendChild(svg('polyline', {
            class: 'median-line',
            points: points.map((p) => `${p.x.toFixed(1)},${p.y.toFixed(1)}`).join(' ')
        }));
    }
    for (const p of points) {
        const dot = svg('circle', {
            cx: p.x,
            cy: p.y,
            r: 4,
            class: `median-dot ${limitClass(p.f.medianSeconds, data)}`.trim(),
            'data-hour': p.f.hour,
            'data-median': p.f.medianSeconds
        });
        dot.appendChild(svg('title', {}, `${p.f.hour}时 中位 ${duration(p.f.medianSeconds)}`));
        chart.appendChild(dot);
    }
    box.appendChild(chart);
    return box;
}

function drawStations(data) {
    clear(el.stations);
    // Every chart shows the same hours.
    const span = spanOf(data.stations.map((station) => station.hours));
    for (const station of data.stations) el.stations.appendChild(drawStation(data, station, span));
}

// --- loading ------------------------------------------------------------------------

function describe(data) {
    const limits = `黄灯 ${data.amberMinutes} 分钟 · 红灯 ${data.redMinutes} 分钟`;
    if (data.businessDay)
        return `今天营业日（自 ${data.start.replace('T', ' ').slice(0, 16)} 起） · ${limits}`;
    return `${data.from === data.to ? data.from : `${data.from} 至 ${data.to}`} · ${limits}`;
}

async function load() {
    const from = state.params.get('from') || '';
    const to = state.params.get('to') || '';
    const mine = ++state.loading;
    setStatus('读取中…');
    document.body.classList.add('is-loading');
    let data;
    try {
        const response =
            await fetch(`/stats.json?${statsQuery(key(), from, to)}`, {cache: 'no-store'});
        if (!response.ok)
            throw new Error((await response.text()).trim());
        data = await response.json();
    } catch (error) {
        if (mine !== state.loading)
            return;
        setStatus(`查询失败：${error && error.message ? error.message : '连接中断'}`, true);
        document.body.classList.remove('is-loading');
        return;
    }
    if (mine !== state.loading)
        return;
    el.from.value = data.from;
    el.to.value = data.to;
    // The business day starts at the last close, not at midnight: the file is asked for
    // in the same words as the figures.
    el.csv.href = `/stats.csv?${
        data.businessDay ? statsQuery(key(), '', '') : statsQuery(key(), data.from, data.to)}`;
    setStatus(describe(data));
    drawTotals(data);
    drawWeek(data);
    drawStations(data);
    document.body.classList.remove('is-loading');
    document.body.classList.add('is-drawn');
}

el.form.addEventListener('submit', (event) => {
    event.preventDefault();
    const from = el.from.value;
    const to = el.to.value;
    const problem = rangeProblem(from, to);
    if (problem) {
        setStatus(problem, true);
        return;
    }
    state.params.set('from', from);
    state.params.set('to', to);
    history.replaceState(null, '', `${location.pathname}?${statsQuery(key(), from, to)}`);
    load();
});

el.today.addEventListener('click', () => {
    state.params.delete('from');
    state.params.delete('to');
    history.replaceState(null, '', `${location.pathname}?${statsQuery(key(), '', '')}`);
    load();
});

load();
