// A card's or a group's colour by its age: amber after the board's amberMinutes, red
// after redMinutes. Pure, no DOM; the pages turn the answer into a class.
// Must never invent a limit: a board without limits colours nothing.

// 'red', 'amber' or '' for a ticket `ageMs` old under the board's `settings`.
export function ageState(ageMs, settings) {
    const amber = Number(settings && settings.amberMinutes) * 60000;
    const red = Number(settings && settings.redMinutes) * 60000;
    if (!Number.isFinite(ageMs))
        return '';
    if (red > 0 && ageMs >= red)
        return 'red';
    if (amber > 0 && ageMs >= amber)
        return 'amber';
    return '';
}
