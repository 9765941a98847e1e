// ESLint's recommended rules for the calendar script (a browser script of the
// ES2017 level esbuild serves it at) and for the test scripts run by node.
// Run from the top of the source tree (the files are named from there), with
// the packages of package-lock.json beside this file in the build folder.
import js from '@eslint/js';
import globals from 'globals';

export default [
    {
        files: ['refservice/web/calendar.js'],
        ...js.configs.recommended,
        languageOptions: {
            ecmaVersion: 2017,
            sourceType: 'script',
            globals: globals.browser,
        },
        rules: {
            ...js.configs.recommended.rules,
            // ES2017 has no catch without a binding: an unused one is the only way to write it.
            'no-unused-vars': ['error', {caughtErrors: 'none'}],
        },
    },
    {
        files: ['tests/js/**/*.mjs'],
        ...js.configs.recommended,
        languageOptions: {
            ecmaVersion: 'latest',
            sourceType: 'module',
            globals: globals.node,
        },
    },
];
