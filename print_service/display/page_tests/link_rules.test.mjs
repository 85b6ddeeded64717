// Unit tests of the live link's rules (page/lib/link_rules.js): when an attempt or a
// link is given up, the pauses between tries, what the bar says. Pure; the browser
// test freezes the real program to see the page go offline.
import assert from 'node:assert/strict';
import test from 'node:test';

import {closeText, CONNECT_LIMIT_MS, jittered, linkTrouble, nextRetryDelay, retryText, SILENT_LIMIT_MS} from '../page/lib/link_rules.js';

test('an attempt that does not open, and a link that falls silent, are given up', () => {
    const t = 1_000_000;
    // The server speaks every 2 s: the limits leave room for one lost "alive" and no more.
    assert.ok(SILENT_LIMIT_MS > 2000 * 2 && SILENT_LIMIT_MS <= 5000);
    assert.ok(CONNECT_LIMIT_MS <= 5000);
    for (const [readyState, startedAt, heardAt, trouble] of [
             [0, t - CONNECT_LIMIT_MS, t - CONNECT_LIMIT_MS, ''],
             [0, t - CONNECT_LIMIT_MS - 1, t - CONNECT_LIMIT_MS - 1, 'connect'],
             // Opening is judged from its start, whatever was heard on the link before.
             [0, t - CONNECT_LIMIT_MS - 1, t, 'connect'],
             [1, t - 60000, t - SILENT_LIMIT_MS, ''],
             [1, t - 60000, t - SILENT_LIMIT_MS - 1, 'silent'],
             // Open long ago and heard just now: alive.
             [1, t - 3600000, t - 10, ''],
             // Closing and closed sockets are their close handler's.
             [2, t - 60000, t - 60000, ''],
             [3, t - 60000, t - 60000, ''],
    ]) {
        assert.equal(
            linkTrouble(readyState, startedAt, heardAt, t), trouble,
            `state ${readyState}, started ${t - startedAt} ms ago, heard ${t - heardAt} ms ago`);
    }
});

test('tries come 0.5 s, 1 s, 2 s ... apart, up to 10 s, spread by a quarter', () => {
    const delays = [500];
    while (delays.length < 8) delays.push(nextRetryDelay(delays[delays.length - 1]));
    assert.deepEqual(delays, [500, 1000, 2000, 4000, 8000, 10000, 10000, 10000]);
    assert.equal(nextRetryDelay(0), 1000);
    assert.equal(jittered(1000, 0), 750);
    assert.equal(jittered(1000, 0.5), 1000);
    assert.ok(jittered(1000, 0.999999) < 1250);
});

test('the bar tells a refusal from a lost link', () => {
    for (const [code, words] of [
             [1008, '拒绝连接（密钥或档口有误）'],
             [4429, '屏幕已满，请关闭不用的屏幕'],
             [1006, '离线'],
             [1011, '离线'],
             [0, '离线'],
    ]) {
        assert.equal(closeText(code), words, String(code));
    }
    assert.equal(retryText('离线', 400), '离线，马上重连');
    assert.equal(retryText('离线', 2000), '离线，2 秒后重连');
});
