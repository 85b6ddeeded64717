// Which action a key press asks for: the board's key map (a bump bar's keys from
// Display.ini) over the screen's defaults, the digits 1 to 9 for a card by its number.
// Pure, no DOM: the pages do the action. Must never act on a key with Ctrl, Alt or
// Meta held (the browser's own shortcuts).

// A station's keys when the board brings no map (the same as Display.ini's defaults).
export const STATION_KEYS = Object.freeze({
    bump: ['Enter', ' '],
    recall: ['r', 'R', '0', 'Backspace'],
    next: ['ArrowRight'],
    previous: ['ArrowLeft'],
    up: ['ArrowUp'],
    down: ['ArrowDown'],
    cross: ['x', 'X'],
    sound: ['s', 'S']
});

// The expeditor's keys: no map of its own.
export const EXPO_KEYS = Object.freeze({
    serve: ['Enter', ' '],
    recall: ['r', 'R', '0', 'Backspace'],
    next: ['ArrowRight'],
    previous: ['ArrowLeft']
});

// The actions that move the highlight: a held key may repeat them.
const MOVES = new Set(['next', 'previous', 'up', 'down']);

// The action `key` is bound to, '' for none. Only the defaults' actions exist; the
// map replaces an action's keys where it gives a list.
export function keyAction(key, map, defaults) {
    for (const action of Object.keys(defaults)) {
        const given = map ? map[action] : undefined;
        const keys = Array.isArray(given) ? given : defaults[action];
        if (keys.includes(key))
            return action;
    }
    return '';
}

// What a keydown asks for: null when the page leaves it to the browser, else
// {action, index, once}. `action` 'number' picks card `index`; `once` is false for a
// held key's repeats, which may move the highlight but must not bump, recall or
// switch twice.
export function keyPress(event, map, defaults) {
    if (!event || event.ctrlKey || event.altKey || event.metaKey)
        return null;
    const key = String(event.key ?? '');
    const once = !event.repeat;
    const action = keyAction(key, map, defaults);
    if (!action && /^[1-9]$/.test(key))
        return {action: 'number', index: Number(key) - 1, once};
    if (!action)
        return null;
    return {action, index: -1, once, move: MOVES.has(action)};
}

// The highlight after a move among `count` cards, `columns` to a row.
export function moveSelection(selected, action, count, columns) {
    const step = {next: 1, previous: -1, up: -columns, down: columns}[action] || 0;
    return Math.max(0, Math.min(count - 1, selected + step));
}
