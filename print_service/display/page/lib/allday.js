// The all-day panel's rows from the board: the server counts (returns, crossed-off
// dishes and held call-ups are its business); the page only keeps what can be shown.
// Pure, no DOM. Must never add, merge or recount quantities itself.

import {quantityText} from './text.js?key=%KEY%';

// [{dish, quantity, unit}] of text, in the server's order, without rows that are not
// objects or have nothing left to make.
export function allDayRows(rows) {
    if (!Array.isArray(rows))
        return [];
    const shown = [];
    for (const row of rows) {
        if (!row || typeof row !== 'object')
            continue;
        const quantity = Number(row.quantity);
        if (!(quantity > 0))
            continue;
        shown.push({
            dish: String(row.dish ?? ''),
            quantity: quantityText(quantity),
            unit: String(row.unit ?? '')
        });
    }
    return shown;
}
