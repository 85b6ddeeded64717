// Unit tests of the cards' ages and colours (page/lib/time.js, page/lib/colours.js):
// the server's time read exactly, ages on the server's clock, amber and red at their
// limits. Pure functions only; never a browser, a socket or the machine's time zone.
import assert from 'node:assert/strict';
import test from 'node:test';

import {ageState} from '../page/lib/colours.js';
import {ageText, clockOffset, serverTime} from '../page/lib/time.js';

test('the server time is read to the millisecond, whatever the machine\'s zone', () => {
    const base = Date.UTC(2026, 11, 11, 18, 40, 0);
    for (const [text, expected] of [
             ['2026-12-11T18:40:00.000', base],
             ['2026-12-11 18:40:00', base],
             ['2026-12-11T18:40:00.5', base + 500],
             ['2026-12-11T18:40:00.05', base + 50],
             ['2026-12-11T18:40:00.123', base + 123],
             // Across midnight and a month's end, where a day-by-day reading would slip.
             ['2026-12-31T23:59:59.999', Date.UTC(2026, 11, 31, 23, 59, 59, 999)],
    ]) {
        assert.equal(serverTime(text), expected, text);
    }
    for (const bad of ['', 'now', '18:40:00', '2026-12-11', null, undefined, 1765478400000])
        assert.ok(Number.isNaN(serverTime(bad)), String(bad));
    // Ages are differences of two server times: exact across a daylight-saving change.
    assert.equal(serverTime('2026-03-29T03:00:00') - serverTime('2026-03-29T01:59:00'), 61 * 60000);
});

test('the clock offset follows the server; a message without a time keeps the last', () => {
    const page = Date.UTC(2026, 11, 11, 19, 40, 0);  // the tablet an hour ahead
    assert.equal(clockOffset('2026-12-11T18:40:00.000', page), -3600000);
    assert.equal(clockOffset(undefined, page), null);
    assert.equal(clockOffset('yesterday', page), null);
});

test('ages read m:ss, h:mm:ss past an hour, never negative', () => {
    for (const [ms, text] of [
             [0, '0:00'],
             [999, '0:00'],
             [59999, '0:59'],
             [60000, '1:00'],
             [10 * 60000 + 5000, '10:05'],
             [3599999, '59:59'],
             [3600000, '1:00:00'],
             [3600000 + 9 * 60000 + 7000, '1:09:07'],
             [-5000, '0:00'],
             [NaN, '0:00'],
    ]) {
        assert.equal(ageText(ms), text, String(ms));
    }
});

test('a card turns amber at amberMinutes and red at redMinutes', () => {
    const limits = {amberMinutes: 8, redMinutes: 15};
    const minute = 60000;
    for (const [age, state] of [
             [0, ''],
             [8 * minute - 1, ''],
             [8 * minute, 'amber'],
             [15 * minute - 1, 'amber'],
             [15 * minute, 'red'],
             [300 * minute, 'red'],
             [-minute, ''],
             [NaN, ''],
    ]) {
        assert.equal(ageState(age, limits), state, `${age} ms`);
    }
    // Red before amber (limits the settings would refuse) still shows red, never amber.
    assert.equal(ageState(10 * minute, {amberMinutes: 12, redMinutes: 9}), 'red');
    // No limits, no colour: a board without settings must not paint every card red.
    for (const settings of [undefined, null, {}, {amberMinutes: 'x', redMinutes: 0}])
        assert.equal(ageState(60 * minute, settings), '', JSON.stringify(settings));
    assert.equal(ageState(9 * minute, {amberMinutes: 8}), 'amber');
});
