// The kitchen display page's lint: the browser modules of page/ and their unit tests in
// page_tests/ (Node's test runner). `npm run lint` in this folder runs it from the
// folder above (print_service/display), which the patterns below are relative to: ESLint
// lints nothing outside the folder it runs in. Any error or warning fails it. Lints
// only; it must never rewrite a file (no --fix here).
import js from '@eslint/js';
import globals from 'globals';

const rules = {
    'no-var': 'error',
    'prefer-const': 'error',
    eqeqeq: ['error', 'always'],
    'no-unused-vars': ['error', {args: 'after-used', caughtErrors: 'all'}],
    'no-undef': 'error',
    'no-implicit-globals': 'error'
};

export default [
    {ignores: ['page_tools/**']}, js.configs.recommended, {
        // The page: modules in a browser, nothing of Node's.
        files: ['page/**/*.js', 'page/**/*.mjs'],
        languageOptions: {ecmaVersion: 2022, sourceType: 'module', globals: {...globals.browser}},
        rules
    },
    {
        // The tests run under Node and import the page's pure modules.
        files: ['page_tests/**/*.mjs'],
        languageOptions: {ecmaVersion: 2022, sourceType: 'module', globals: {...globals.node}},
        rules
    }
];
