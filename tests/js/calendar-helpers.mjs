// Loads the helpers of the calendar script into node without changing what
// the browser gets. The script hands its drawing function, applied to each
// page's data, to a small queue; the helpers are declarations inside the
// drawing function. This reads the script
// with espree (the parser ESLint uses), keeps the function declarations and
// the constant tables of that function's body (values made of literals, with
// no call, no page object and no other name), and runs them alone through
// node's vm, applied to a page's data `D` of the test's own (in node's own
// context, so that what they return compares with the test's values). The
// statements that draw, read the page or fetch are left out, so a helper that
// touches the page fails when called: only what needs nothing but its
// arguments and `D` is tested this way.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import * as espree from 'espree';

export const scriptPath =
    process.env.TW_CALENDAR_SCRIPT ||
    join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'refservice', 'web', 'calendar.js');

function isConstant(node) {
    switch (node.type) {
    case 'Literal':
        return true;
    case 'ArrayExpression':
        return node.elements.every((element) => element && isConstant(element));
    case 'ObjectExpression':
        return node.properties.every((p) => p.type === 'Property' && !p.computed && isConstant(p.value));
    case 'BinaryExpression':
        return isConstant(node.left) && isConstant(node.right);
    case 'FunctionExpression':
        return true; // not run until called
    default:
        return false;
    }
}

/// The helpers of the script at `path`, bound to the page data `D`: an
/// object with one entry per function declaration of the script's body.
export function loadHelpers(D, path = scriptPath) {
    const source = readFileSync(path, 'utf8');
    const program = espree.parse(source, { ecmaVersion: 2017, sourceType: 'script', range: true });
    // The script runs its drawing function through a small queue of the
    // pages that wait for it: `(function (draw) {...})(function (D, me) {...})`.
    const call = program.body.length === 1 && program.body[0].expression;
    const outer = call && call.type === 'CallExpression' && call.arguments.length === 1 && call.arguments[0];
    if (!outer || outer.type !== 'FunctionExpression')
        throw new Error(path + ' is not one function applied to the drawing function');
    const kept = [];
    const names = [];
    for (const statement of outer.body.body) {
        if (statement.type === 'FunctionDeclaration') {
            kept.push(source.slice(...statement.range));
            names.push(statement.id.name);
        } else if (statement.type === 'VariableDeclaration' &&
                   statement.declarations.every((d) => d.init && isConstant(d.init))) {
            kept.push(source.slice(...statement.range));
        }
    }
    const helpers = '(function (D) {\n\'use strict\';\n' + kept.join('\n') + '\nreturn {' + names.join(', ') +
                    '};\n})';
    return vm.runInThisContext(helpers, { filename: path })(D);
}
