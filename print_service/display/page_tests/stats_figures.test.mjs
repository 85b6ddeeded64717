// Unit tests of the speed-of-service page's words and scales
// (page/lib/stats_figures.js): durations, shares, an axis's top, the hours shown, the
// range the form asks for. Pure; the figures themselves are the server's and its tests'.
import assert from 'node:assert/strict';
import test from 'node:test';

import {dayLabel, duration, limitClass, MAX_DAYS, niceCeil, percent, rangeProblem, spanOf, statsQuery} from '../page/lib/stats_figures.js';

test('durations and shares read as the manager reads them; nothing bumped is a dash', () => {
    for (const [seconds, text] of [
             [0, '0秒'],
             [42.4, '42秒'],
             [59.5, '1分0秒'],
             [720, '12分0秒'],
             [3725, '62分5秒'],
             [null, '—'],
             [undefined, '—'],
             ['x', '—'],
    ]) {
        assert.equal(duration(seconds), text, String(seconds));
    }
    for (const [share, text] of [[0, '0.0%'], [0.1234, '12.3%'], [1, '100.0%'], [null, '—']])
        assert.equal(percent(share), text, String(share));
});

test('an axis\'s top is round, at least the highest value, and its half whole', () => {
    for (const value of [0.3, 1, 1.1, 3, 7, 9, 11, 13, 17, 19, 23, 37, 99, 101, 150, 999, 1234]) {
        const top = niceCeil(value);
        assert.ok(top >= value, `${value} -> ${top}`);
        assert.ok(Number.isInteger(top / 2), `${value} -> ${top}: its half is not whole`);
        assert.ok(top <= Math.max(2, value * 2.5), `${value} -> ${top}: too far above`);
    }
    assert.equal(niceCeil(0), 2);
    assert.equal(niceCeil(-1), 2);
    assert.equal(niceCeil(NaN), 2);
});

test('a time is past a limit only when it is longer than the limit', () => {
    const limits = {amberMinutes: 8, redMinutes: 15};
    for (const [seconds, className] of [
             [null, ''],
             [0, ''],
             [480, ''],
             [481, 'is-amber'],
             [900, 'is-amber'],
             [901, 'is-red'],
    ]) {
        assert.equal(limitClass(seconds, limits), className, String(seconds));
    }
});

test('every chart shows the same hours: the first to the last with tickets anywhere', () => {
    const hours = (busy) =>
        Array.from({length: 24}, (_, hour) => ({hour, tickets: busy.includes(hour) ? 1 : 0}));
    assert.deepEqual(spanOf([hours([11, 12]), hours([18])]), [11, 18]);
    assert.deepEqual(spanOf([hours([0]), hours([23])]), [0, 23]);
    assert.deepEqual(spanOf([hours([9])]), [9, 9]);
    assert.deepEqual(spanOf([hours([]), hours([])]), [0, 23]);
    assert.deepEqual(spanOf([]), [0, 23]);
});

test('days carry their weekday; the form asks for 1 to 92 days in order', () => {
    assert.equal(dayLabel('2026-12-11'), '12-11 周五');
    assert.equal(dayLabel('2026-12-13'), '12-13 周日');
    assert.equal(dayLabel('someday'), 'someday');
    for (const [from, to, problem] of [
             ['2026-12-01', '2026-12-01', ''],
             ['2026-10-01', '2026-12-31', ''],  // 92 days
             ['2026-10-01', '2027-01-01', `最多查询 ${MAX_DAYS} 天`],
             ['2026-12-02', '2026-12-01', '结束日期早于开始日期'],
             ['', '2026-12-01', '请选择开始和结束日期'],
             ['2026-12-01', '', '请选择开始和结束日期'],
             // Across a daylight-saving change the days still count whole.
             ['2026-03-01', '2026-05-31', ''],
    ]) {
        assert.equal(rangeProblem(from, to), problem, `${from} to ${to}`);
    }
});

test('the figures\' address keeps every character of the key, a space as %20', () => {
    const key = 'k3y+/&=%?# of the pass';
    const query = statsQuery(key, '2026-12-01', '2026-12-02');
    assert.equal(query, `key=${encodeURIComponent(key)}&from=2026-12-01&to=2026-12-02`);
    assert.ok(!query.includes('+') && query.includes('%20'));
    assert.equal(new URLSearchParams(query).get('key'), key);
    assert.equal(statsQuery(key, '', ''), `key=${encodeURIComponent(key)}`);
});
