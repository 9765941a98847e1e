// Presses Tab in a page of a running chromium, as a keyboard user does, and
// prints where the focus went after each press: "main <what>", "mini <what>"
// (the calendar's parts), "sidebar <what>" or "page <what>".
//   node --experimental-websocket tab-order.mjs DEVTOOLS-PORT PRESSES
const [port, presses] = [process.argv[2], Number(process.argv[3] || 20)];

const pages = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
const page = pages.find((p) => p.type === 'page');
const socket = new WebSocket(page.webSocketDebuggerUrl);
await new Promise((resolve, reject) => {
    socket.onopen = resolve;
    socket.onerror = reject;
});
let next = 0;
const waiting = new Map();
socket.onmessage = (message) => {
    const answer = JSON.parse(message.data);
    if (waiting.has(answer.id)) {
        waiting.get(answer.id)(answer);
        waiting.delete(answer.id);
    }
};
function send(method, params = {}) {
    const id = ++next;
    socket.send(JSON.stringify({id, method, params}));
    return new Promise((resolve) => waiting.set(id, resolve));
}
async function evaluate(expression) {
    const answer = await send('Runtime.evaluate', {expression, returnByValue: true, awaitPromise: true});
    return answer.result && answer.result.result ? answer.result.result.value : undefined;
}

// Until both calendars are drawn.
for (let i = 0; i < 200; i++) {
    if (await evaluate("document.querySelectorAll('.tidewell td[data-day]').length > 31"))
        break;
    await new Promise((r) => setTimeout(r, 50));
}
const where = `(function () {
    var e = document.activeElement;
    if (!e || e === document.body) return 'page body';
    var what = e.tagName.toLowerCase() + (e.className ? '.' + String(e.className).split(' ')[0] : '');
    if (e.closest('.tidewellSidebar')) return 'sidebar ' + what;
    if (e.closest('.twMiniBox')) return 'mini ' + what;
    if (e.closest('.twMain')) return 'main ' + what;
    return 'page ' + what;
})()`;
for (let i = 0; i < presses; i++) {
    for (const type of ['keyDown', 'keyUp'])
        await send('Input.dispatchKeyEvent', {type, key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9});
    console.log(await evaluate(where));
}
socket.close();
