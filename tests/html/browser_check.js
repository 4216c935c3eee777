// Opens pages of em_html in headless Chromium over the DevTools protocol (on
// a pipe, so nothing but Node itself is needed) and checks each page: no
// console error or uncaught exception, one .node in the picture per tree
// node, a closed branch of the outline opens, the search finds the deepest
// node and opens its branch, and a screenshot is not blank.
//
//   node browser_check.js [--deep] <chromium> <scratch dir> <page.html>...
//
// Prints one line per page, "ok <page> <nodes>" or "FAIL <page>: <why>",
// and exits 1 if any page failed.
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");

const args = process.argv.slice(2);
// --deep: also open the whole outline, close it again, and open every table
// that the page builds when it is opened.
const deep = args[0] === "--deep";
if (deep) args.shift();
const [chromium, scratch, ...pages] = args;

const flags = [
  "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update",
  "--disable-sync", "--remote-debugging-pipe",
  "--user-data-dir=" + fs.mkdtempSync(path.join(scratch, "profile-")),
  "--window-size=1024,768",
];
if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");

const browser = spawn(chromium, flags.concat(["about:blank"]),
                      { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
let stderr = "";
browser.stderr.on("data", (d) => { stderr += d; });

let nextId = 1;
const waiting = new Map();
const listeners = [];
let buffer = "";
browser.stdio[4].on("data", (chunk) => {
  buffer += chunk.toString("utf8");
  let end;
  while ((end = buffer.indexOf("\0")) >= 0) {
    const message = JSON.parse(buffer.slice(0, end));
    buffer = buffer.slice(end + 1);
    if (message.id && waiting.has(message.id)) {
      const { resolve, reject } = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error)));
      else resolve(message.result);
    } else {
      listeners.forEach((l) => l(message));
    }
  }
});

function send(method, params = {}, sessionId) {
  const id = nextId++;
  const message = { id, method, params };
  if (sessionId) message.sessionId = sessionId;
  browser.stdio[3].write(JSON.stringify(message) + "\0");
  return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
}

function once(sessionId, method, timeoutMs) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("timeout waiting for " + method)), timeoutMs);
    const l = (m) => {
      if (m.sessionId === sessionId && m.method === method) {
        clearTimeout(timer);
        listeners.splice(listeners.indexOf(l), 1);
        resolve(m.params);
      }
    };
    listeners.push(l);
  });
}

// A blank screenshot inflates to a handful of byte values (filter types and
// one colour); a drawn page to many.
function distinctBytes(png) {
  const idat = [];
  for (let p = 8; p < png.length;) {
    const len = png.readUInt32BE(p);
    const type = png.toString("ascii", p + 4, p + 8);
    if (type === "IDAT") idat.push(png.subarray(p + 8, p + 8 + len));
    p += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const seen = new Set();
  for (let i = 0; i < raw.length && seen.size < 256; i += 7) seen.add(raw[i]);
  return seen.size;
}

// A large tree's outline holds only the entries on screen (the rest come as
// data, built when their branch opens), so the outline is checked through
// what it shows: a closed branch opens onto its children, and the search
// builds and opens the way to the deepest node of the picture.
const checks = (deep) => `(async () => {
  const deep = ${deep};
  const main = document.querySelector("main");
  const svgNodes = Array.from(document.querySelectorAll("svg .node"));
  const nodes = svgNodes.length;
  if (nodes !== +main.dataset.nodes) return "picture has " + nodes + " .node, main says " + main.dataset.nodes;
  const addrs = document.querySelectorAll("svg .node[data-addr]").length;
  if (addrs !== nodes) return "nodes without data-addr";
  const outline = document.getElementById("outline-list");
  const entries = () => Array.from(outline.querySelectorAll(":scope > li[data-addr]"));
  const items = entries();
  if (outline.hasAttribute("data-lazy") ? items.length === 0 || items.length > nodes : items.length !== nodes)
    return "outline has " + items.length + " entries";
  const level = (li) => +li.getAttribute("aria-level");
  const shown = (li) => li && !li.hidden && li.isConnected;
  const closed = items.find((li) => li.getAttribute("aria-expanded") === "false");
  if (closed) {
    const next = () => closed.nextElementSibling;
    if (shown(next()) && level(next()) > level(closed)) return "child of a closed branch is shown";
    closed.querySelector(".tog").click();
    if (!shown(next()) || level(next()) !== level(closed) + 1) return "outline did not expand";
    // Its children start closed: it shows them alone.
    for (let li = next(); li && level(li) > level(closed); li = li.nextElementSibling)
      if (shown(li) && level(li) !== level(closed) + 1) return "a closed child shows its entries";
    if (closed.getAttribute("aria-expanded") !== "true") return "aria-expanded not set";
  }
  let deepest = svgNodes[0], bottom = -Infinity;
  for (const n of svgNodes) {
    const y = n.getBoundingClientRect().y;
    if (y > bottom) { bottom = y; deepest = n; }
  }
  const addr = deepest.dataset.addr;
  document.getElementById("find").value = "2:" + addr + ".0";
  document.getElementById("find-form").requestSubmit();
  const li = outline.querySelector(':scope > li[data-addr="' + addr + '"]');
  if (!shown(li) || !li.classList.contains("found")) return "search did not open " + addr;
  if (!document.getElementById("find-result").textContent.includes(addr)) return "search result not announced";
  if (!document.querySelector('svg .node.found[data-addr="' + addr + '"]')) return "search did not mark the picture";
  if (!deep) return "ok " + nodes;
  document.getElementById("open-all").click();
  const all = entries();
  if (all.length !== nodes || all.some((li) => !shown(li))) return "open-all shows " + all.filter(shown).length + " of " + nodes;
  if (all.some((li, i) => i > 0 && level(li) > level(all[i - 1]) + 1)) return "outline out of order after open-all";
  document.getElementById("close-all").click();
  if (entries().some((li) => shown(li) && level(li) > 2)) return "close-all left deeper entries shown";
  for (const body of document.querySelectorAll("tbody[data-lazy]")) {
    const rows = JSON.parse(document.getElementById(body.dataset.lazy).textContent).length;
    body.closest("details").open = true;
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (body.rows.length !== rows) return "a table opened with " + body.rows.length + " of " + rows + " rows";
  }
  return "ok " + nodes;
})()`;

async function checkPage(page) {
  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  const errors = [];
  const l = (m) => {
    if (m.sessionId !== sessionId) return;
    if (m.method === "Runtime.exceptionThrown") errors.push(m.params.exceptionDetails.text);
    if (m.method === "Runtime.consoleAPICalled" && m.params.type === "error") errors.push("console.error");
    if (m.method === "Log.entryAdded" && m.params.entry.level === "error") errors.push(m.params.entry.text);
  };
  listeners.push(l);
  await send("Page.enable", {}, sessionId);
  await send("Runtime.enable", {}, sessionId);
  await send("Log.enable", {}, sessionId);
  const loaded = once(sessionId, "Page.loadEventFired", 60000);
  await send("Page.navigate", { url: "file://" + path.resolve(page) }, sessionId);
  await loaded;
  const { result } = await send("Runtime.evaluate",
      { expression: checks(deep), awaitPromise: true, returnByValue: true }, sessionId);
  const shot = await send("Page.captureScreenshot", { format: "png" }, sessionId);
  const png = Buffer.from(shot.data, "base64");
  fs.writeFileSync(path.join(scratch, path.basename(page) + ".png"), png);
  listeners.splice(listeners.indexOf(l), 1);
  await send("Target.closeTarget", { targetId });
  if (errors.length) return "FAIL " + page + ": console: " + errors.join("; ");
  if (typeof result.value !== "string" || !result.value.startsWith("ok"))
    return "FAIL " + page + ": " + (result.value || JSON.stringify(result));
  if (distinctBytes(png) < 24) return "FAIL " + page + ": screenshot is blank";
  return result.value.replace(/^ok/, "ok " + path.basename(page));
}

(async () => {
  let failed = false;
  try {
    for (const page of pages) {
      const line = await checkPage(page);
      if (line.startsWith("FAIL")) failed = true;
      console.log(line);
    }
  } catch (e) {
    console.log("FAIL browser: " + e.message + "\n" + stderr.slice(-2000));
    failed = true;
  }
  browser.kill();
  process.exit(failed ? 1 : 0);
})();
