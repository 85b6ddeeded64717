// Checks of how the page's files name each other, read from the files as served: every
// address needs the key, so every module import and every file an HTML page loads
// carries "?key=%KEY%" (the server fills it in), stays inside page/, and names a file
// and exports that exist. A slip here leaves a screen blank with a 403 in the browser's
// console; these checks find it without a browser. Never loads a page script that
// touches the DOM: the modules imported here are the ones other modules import.
import assert from 'node:assert/strict';
import {existsSync, readdirSync, readFileSync} from 'node:fs';
import {dirname, join, normalize, relative, sep} from 'node:path';
import test from 'node:test';
import {fileURLToPath, pathToFileURL} from 'node:url';

const page = join(dirname(fileURLToPath(import.meta.url)), '..', 'page');
const KEYED = '?key=%KEY%';

function filesOf(folder) {
    return readdirSync(folder, {withFileTypes: true}).flatMap((entry) => {
        const path = join(folder, entry.name);
        return entry.isDirectory() ? filesOf(path) : [path];
    });
}

const all = filesOf(page);
const modules = all.filter((file) => /\.m?js$/.test(file));
const pages = all.filter((file) => file.endsWith('.html'));

// [{names: ['a', 'b'], specifier}] of a module's static imports (the page uses no
// other kind), whether named or not.
function importsOf(source) {
    const found = [];
    const pattern = /^\s*import\s+(?:\{([^}]*)\}\s+from\s+)?['"]([^'"]+)['"]/gm;
    for (const m of source.matchAll(pattern)) {
        const names =
            (m[1] || '').split(',').map((n) => n.trim().split(/\s+as\s+/)[0]).filter(Boolean);
        found.push({names, specifier: m[2]});
    }
    return found;
}

// The file in page/ a specifier of `from` names, or null when it leaves page/.
function target(from, specifier) {
    const path = normalize(join(dirname(from), specifier.slice(0, specifier.indexOf('?'))));
    const inside = relative(page, path);
    return inside.startsWith('..') || inside.startsWith(sep) ? null : path;
}

test('every module import carries the key, stays in page/ and finds its names', async () => {
    assert.ok(modules.length >= 8, `the page's modules: ${modules.map((m) => relative(page, m))}`);
    for (const file of modules) {
        const source = readFileSync(file, 'utf8');
        // import() would bypass these checks: the page has no need of it.
        assert.doesNotMatch(source, /\bimport\s*\(/, `${relative(page, file)} imports at run time`);
        for (const {names, specifier} of importsOf(source)) {
            const where = `${relative(page, file)}: '${specifier}'`;
            assert.ok(
                specifier.startsWith('./') || specifier.startsWith('../'),
                `${where} is not relative`);
            assert.ok(specifier.endsWith(KEYED), `${where} lacks ${KEYED}`);
            const path = target(file, specifier);
            assert.ok(path && existsSync(path), `${where} names no file of page/`);
            const exported = await import(pathToFileURL(path).href);
            for (const name of names)
                assert.ok(name in exported, `${where} does not export ${name}`);
        }
    }
});

test('every script and style sheet a page loads is a file of page/ named with the key', () => {
    for (const file of pages) {
        const html = readFileSync(file, 'utf8');
        for (const m of html.matchAll(/<(script|link)\b[^>]*\b(?:src|href)="([^"]*)"/g)) {
            const where = `${relative(page, file)}: ${m[2]}`;
            if (m[1] === 'script')
                assert.match(m[0], /type="module"/, `${where} is not a module`);
            assert.ok(m[2].startsWith('/assets/') && m[2].endsWith(KEYED), `${where}`);
            const name = m[2].slice('/assets/'.length, -KEYED.length);
            assert.ok(existsSync(join(page, name)), `${where} names no file of page/`);
        }
        assert.doesNotMatch(html, /<script>[^<]/, `${relative(page, file)} has an inline script`);
    }
});
