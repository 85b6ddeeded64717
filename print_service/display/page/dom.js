// Making elements for the pages: every text from the server goes in as textContent or
// an attribute's value. Must never parse a string as HTML (no innerHTML anywhere).

export const SVG_NS = 'http://www.w3.org/2000/svg';

export function make(tag, className, text) {
    const node = document.createElement(tag);
    if (className)
        node.className = className;
    if (text !== undefined && text !== null && text !== '')
        node.textContent = String(text);
    return node;
}

export function svg(tag, attributes, text) {
    const node = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attributes || {}))
        node.setAttribute(name, String(value));
    if (text !== undefined && text !== null)
        node.textContent = String(text);
    return node;
}

export function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
}
