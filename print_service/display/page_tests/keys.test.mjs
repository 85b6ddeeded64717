// Unit tests of the pages' key handling (page/lib/keys.js): a bump bar's map over the
// defaults, the number keys, held keys and the browser's own shortcuts. Pure; the
// browser test presses real keys on the real page.
import assert from 'node:assert/strict';
import test from 'node:test';

import {EXPO_KEYS, keyAction, keyPress, moveSelection, STATION_KEYS} from '../page/lib/keys.js';

// As Display.ini's "[Keys] Bump=Enter,Space,b" and "Cross.1=c" reach station 1.
const BAR = {
    ...STATION_KEYS,
    bump: ['Enter', ' ', 'b'],
    cross: ['c']
};

test('keys map to actions: the board\'s map where it gives one, the defaults elsewhere', () => {
    for (const [key, map, action] of [
             ['Enter', undefined, 'bump'],
             [' ', undefined, 'bump'],
             ['r', undefined, 'recall'],
             ['Backspace', undefined, 'recall'],
             ['0', undefined, 'recall'],
             ['ArrowUp', undefined, 'up'],
             ['x', undefined, 'cross'],
             ['S', undefined, 'sound'],
             ['b', BAR, 'bump'],
             ['c', BAR, 'cross'],
             // The map replaces an action's keys: x crosses no more where c does.
             ['x', BAR, ''],
             ['b', undefined, ''],
             // A map naming only some actions keeps the others' defaults.
             ['r', {bump: ['F2']}, 'recall'],
             ['Enter', {bump: ['F2']}, ''],
             // A list that is not a list is ignored, not read letter by letter.
             ['E', {bump: 'Enter'}, ''],
             ['Enter', {bump: 'Enter'}, 'bump'],
             // Only the screen's own actions exist.
             ['q', {quit: ['q']}, ''],
             ['a', undefined, ''],
    ]) {
        assert.equal(
            keyAction(key, map, STATION_KEYS), action, `${key} with ${JSON.stringify(map)}`);
    }
});

test('a key press: digits pick a card, held keys act once, shortcuts are the browser\'s', () => {
    const press = (event, map) => keyPress(event, map, STATION_KEYS);
    assert.deepEqual(press({key: '1'}), {action: 'number', index: 0, once: true});
    assert.deepEqual(press({key: '9', repeat: true}), {action: 'number', index: 8, once: false});
    assert.equal(press({key: 'Enter', repeat: true}).once, false);
    assert.equal(press({key: 'ArrowRight', repeat: true}).move, true);
    assert.equal(press({key: 'Enter'}).move, false);
    // A digit the map binds to an action is that action, not a card's number.
    assert.equal(press({key: '3'}, {recall: ['3']}).action, 'recall');
    // "0" recalls; it is no card's number.
    assert.equal(press({key: '0'}).action, 'recall');
    for (const left
             of [{key: 'r', ctrlKey: true}, {key: '1', altKey: true}, {key: 'Enter', metaKey: true},
                 {key: 'F5'}, {key: 'Shift'}, {}, null]) {
        assert.equal(press(left), null, JSON.stringify(left));
    }
    // The expeditor serves with Enter and has no crossing off.
    assert.equal(keyPress({key: 'Enter'}, null, EXPO_KEYS).action, 'serve');
    assert.equal(keyPress({key: 'x'}, null, EXPO_KEYS), null);
});

test('the highlight moves by one, or by a row, and stays among the cards', () => {
    for (const [selected, action, count, columns, expected] of [
             [0, 'next', 5, 3, 1],
             [4, 'next', 5, 3, 4],
             [0, 'previous', 5, 3, 0],
             [1, 'down', 5, 3, 4],
             [2, 'down', 5, 3, 4],
             [4, 'up', 5, 3, 1],
             [1, 'up', 5, 3, 0],
             [0, 'next', 0, 1, 0],
    ]) {
        assert.equal(
            moveSelection(selected, action, count, columns), expected,
            `${action} from ${selected} of ${count}, ${columns} a row`);
    }
});
