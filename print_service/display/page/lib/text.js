// How the board's values read on a card: table names, quantities, the other stations
// of a bill. Pure, no DOM. Must never build markup: every result is set as text.

// "A01|大厅1号" as the queue stores it: the name for the cook, the number beside it.
export function tableText(table) {
    const parts = String(table ?? '').split('|');
    const no = parts[0] || '';
    const name = parts.slice(1).join('|');
    return name && name !== no ? `${name} ${no}` : no;
}

// A quantity as a cook reads it: at most two decimals, none when whole; '' for no
// number at all (0.1 + 0.2 portions is "0.3", not "0.30000000000000004").
export function quantityText(value) {
    if (value === null || value === undefined || value === '')
        return '';
    const n = Number(value);
    if (!Number.isFinite(n))
        return '';
    return String(Math.round(n * 100) / 100);
}

// "其他档口已完成", or the stations of the same bill still at work; '' for a bill of
// this station alone.
export function othersText(others) {
    if (!others || !Array.isArray(others.stations) || others.stations.length === 0)
        return '';
    const open = Array.isArray(others.open) ? others.open.map(String) : [];
    return open.length === 0 ? '其他档口已完成' : `待 ${open.join('、')}`;
}
