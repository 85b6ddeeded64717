// Unit tests of how a board's values read on a station's page (page/lib/text.js,
// page/lib/allday.js): tables, quantities, the other stations of a bill, the all-day
// panel's rows. Pure functions only; the counting itself is the server's.
import assert from 'node:assert/strict';
import test from 'node:test';

import {allDayRows} from '../page/lib/allday.js';
import {othersText, quantityText, tableText} from '../page/lib/text.js';

test('a table reads name then number; the number alone when there is no other name', () => {
    for (const [stored, shown] of [
             ['A01|大厅1号', '大厅1号 A01'],
             ['A01', 'A01'],
             ['A01|A01', 'A01'],
             ['A01|', 'A01'],
             ['A01|包厢|二楼', '包厢|二楼 A01'],
             ['', ''],
             [null, ''],
             [undefined, ''],
    ]) {
        assert.equal(tableText(stored), shown, String(stored));
    }
});

test('quantities show at most two decimals, none when whole', () => {
    for (const [value, text] of [
             [2, '2'],
             [0.5, '0.5'],
             [0.1 + 0.2, '0.3'],
             [1.005, '1'],
             [2.456, '2.46'],
             ['3', '3'],
             [0, '0'],
             [null, ''],
             [undefined, ''],
             ['', ''],
             ['two', ''],
             [Infinity, ''],
    ]) {
        assert.equal(quantityText(value), text, String(value));
    }
});

test('the other stations of a bill: done, or those still at work', () => {
    for (const [others, text] of [
             [{}, ''],
             [undefined, ''],
             [{stations: [], open: []}, ''],
             [{stations: ['凉菜间'], open: []}, '其他档口已完成'],
             [{stations: ['凉菜间'], open: 'x'}, '其他档口已完成'],
             [{stations: ['凉菜间', '面点间'], open: ['凉菜间', '面点间']}, '待 凉菜间、面点间'],
    ]) {
        assert.equal(othersText(others), text, JSON.stringify(others));
    }
});

test('the all-day panel shows the server\'s rows in order, as text, nothing left out', () => {
    const rows = allDayRows([
        {dish: '宫保鸡丁', unit: '份', quantity: 3},
        {dish: '米饭', unit: '碗', quantity: 0.1 + 0.2},
        {dish: '<b>汤</b>', quantity: 1},
        {dish: '已做完', unit: '份', quantity: 0},
        {dish: '退多了', unit: '份', quantity: -1},
        {dish: '坏数', unit: '份', quantity: 'x'},
        null,
        '宫保鸡丁',
    ]);
    assert.deepEqual(rows, [
        {dish: '宫保鸡丁', quantity: '3', unit: '份'},
        {dish: '米饭', quantity: '0.3', unit: '碗'},
        {dish: '<b>汤</b>', quantity: '1', unit: ''},
    ]);
    // The same dish twice stays twice: merging is the server's (by dish and unit).
    assert.equal(
        allDayRows([
            {dish: 'a', unit: '份', quantity: 1}, {dish: 'a', unit: '份', quantity: 2}
        ]).length,
        2);
    for (const notRows of [undefined, null, {}, 'rows']) assert.deepEqual(allDayRows(notRows), []);
});
