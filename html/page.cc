/*
 * Turns what was gathered about one echo into the text of a self-contained HTML page, and a list
 * of finished pages into the index; reading and writing the files is left to the caller.
 * render_page works out the counts and subtree sizes first, then has the sections appended to one
 * growing string in page order, with the script last so that it finds the elements already there.
 * The sections and the script are tied by ids, classes and data attributes, so they change
 * together. local_day makes the day keys that the chart later turns back into dates.
 */
#include "html/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "lib/export_text.h"
#include "lib/node_addr.h"
#include "lib/report_common.h"
#include "lib/tidy_layout.h"
#include "core/time_util.h"

namespace {

// Picture geometry, in SVG user units: the distance between neighbouring
// nodes of one depth (labels run downwards, so a node needs only the height
// of a line), and between depths (room for the longest label, "65535/65535").
constexpr double kUnit = 18;
// A label starts 9 units below its node and the elbow of a link lies 14 above the child, so 96
// leaves 96 - 9 - 14 = 73 units for the text. Lowering this, or enlarging the label font in
// kStyle, makes lines cross the labels of long addresses.
constexpr double kLevel = 96;
constexpr double kMargin = 24;

// Up to this many nodes every node of the picture carries its label and its
// title in the page. A larger tree would take the browser many seconds to
// lay out that much text, and at a size that shows it whole no label can be
// read anyway: there the script adds the labels of the nodes in view once
// the picture is zoomed in, and a node's title when the pointer reaches it.
constexpr std::size_t kDetailedNodes = 2000;

// Tables longer than this start closed: a browser lays out a closed table
// only when it is opened, so a page of a big echo still opens at once.
constexpr std::size_t kOpenTableRows = 500;

// The chart covers at most this many days, ending at the last one: a year of
// traffic stays readable, and a stray date far in the past cannot make the
// page enormous.
constexpr std::int64_t kChartDays = 366;

// The classes here are those the functions below write and the script toggles. A node is a group
// holding a circle in a small tree and a bare circle in a large one, so rules for it come in
// pairs, such as .node.ext circle and circle.node.ext. The outline's indent comes from the --l
// level on each entry and stops growing at 40 levels, so a deep chain stays readable. The labels
// take no pointer events, so they cannot cover the nodes for the pointer. Printing shows entries
// that a closed branch hides.
constexpr std::string_view kStyle = R"CSS(
:root{--fg:#1b1b1b;--muted:#555;--bg:#fff;--line:#7a7a7a;--accent:#0b5cad;--ext:#8a4b00;--found:#c00000}
*{box-sizing:border-box}
body{margin:0;font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:var(--fg);background:var(--bg)}
header,main,footer{max-width:72rem;margin:0 auto;padding:0 1rem}
.skip{position:absolute;left:-999px}.skip:focus{left:1rem;top:1rem;background:#fff;padding:.5rem}
h1{font-size:1.6rem;margin:1rem 0 .25rem}h2{font-size:1.3rem;margin:2rem 0 .5rem;border-bottom:1px solid #ccc}
nav ul{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:.25rem 1rem}
a{color:var(--accent)}
:focus-visible{outline:3px solid var(--accent);outline-offset:2px}
.facts{color:var(--muted)}
.picture{border:1px solid #ccc;max-height:70vh;min-height:12rem;max-width:100%;min-width:0;touch-action:none;background:#fcfcfc;overflow:hidden}
.picture svg{width:100%;height:100%;display:block;cursor:grab}
.tools{display:flex;gap:.5rem;flex-wrap:wrap;margin:.5rem 0}
button{font:inherit;padding:.3rem .7rem;border:1px solid #888;border-radius:4px;background:#f3f3f3;color:inherit}
.edges{fill:none;stroke:var(--line);stroke-width:1.2}
.edges.ext{stroke-dasharray:4 3}
.node circle,circle.node{fill:var(--accent);stroke:#fff;stroke-width:1.5}
.node.ext circle,circle.node.ext{fill:#fff;stroke:var(--ext);stroke-dasharray:2 2}
circle.node{r:5px}.node.root circle,circle.node.root{r:8px}
.node text,.labels text{font-size:11px;fill:var(--fg);paint-order:stroke;stroke:#fcfcfc;stroke-width:3px}
.labels{pointer-events:none}
svg[data-lazy]:not(.near) circle.node{stroke:none}
svg[data-lazy]:not(.near) circle.node.ext{fill:var(--ext)}
svg[data-lazy]:not(.near) circle.node.found{fill:var(--found)}
svg[data-lazy]:not(.near) .edges.ext{stroke:var(--ext);stroke-dasharray:none}
summary{cursor:pointer;margin:.25rem 0}
.node.found circle,circle.node.found{fill:var(--found);r:9px}
.outline{list-style:none;padding:0;margin:0;font-family:ui-monospace,Menlo,Consolas,monospace;font-size:.95rem}
.outline li{padding-left:calc(min(var(--l),40) * 1.25rem);white-space:nowrap}
.outline li.found{background:#ffe9a8}
.outline .tog{width:1.8rem;padding:0;margin-right:.25rem;line-height:1.2}
.outline li:not([aria-expanded]){text-indent:2.05rem}
.outline time,.outline .size{color:var(--muted)}
.scroll{overflow-x:auto}
figure{margin:.5rem 0}
#outline,#subscribers,#traffic,#routes{content-visibility:auto;contain-intrinsic-size:auto 900px}
table{border-collapse:collapse;margin:.5rem 0}
caption{text-align:left;font-weight:600;padding:.25rem 0}
th,td{border:1px solid #ccc;padding:.25rem .5rem;text-align:left;vertical-align:top}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}
th button{border:0;background:none;padding:0;font-weight:700;cursor:pointer}
.nodes{font-family:ui-monospace,Menlo,Consolas,monospace;white-space:normal}
.chart{max-width:100%;height:auto}
.chart rect{fill:var(--accent)}
.chart text{font-size:11px;fill:var(--muted)}
pre{background:#f6f6f6;padding:.75rem;overflow-x:auto}
form{margin:.5rem 0;display:flex;flex-wrap:wrap;gap:.5rem;align-items:center}
input{font:inherit;padding:.3rem;min-width:12rem}
output{color:var(--muted)}
@media (max-width:40rem){body{font-size:15px}.picture{max-height:60vh}}
@media print{nav,.tools,form,.skip,.tog{display:none}.picture{height:auto;border:0;overflow:visible}
.outline li[hidden]{display:list-item}body{font-size:10pt}h2{break-after:avoid}}
)CSS";

// Pan and zoom of the picture, the outline's branches, the search and the
// sortable table. Works on the elements the page carries; nothing loaded.
constexpr std::string_view kScript = R"JS(
(function () {
  "use strict";
  var svg = document.getElementById("tree-svg");
  var outline = document.getElementById("outline-list");
  var shown = outline ? Array.prototype.slice.call(outline.children) : [];
  var NS = "http://www.w3.org/2000/svg";
  // The outline's entries in its order: a large tree's come as data, and
  // only the entries on screen have their element (li).
  var lazy = outline && outline.hasAttribute("data-lazy");
  var entries = lazy
    ? JSON.parse(document.getElementById(outline.getAttribute("data-lazy")).textContent).map(function (d) {
        return {addr: d[0], level: d[1], size: d[2], mark: d[3], iso: d[4], day: d[5], li: null, open: false};
      })
    : shown.map(function (li) {
        return {addr: li.getAttribute("data-addr"), level: +li.getAttribute("aria-level") - 1,
                size: +li.getAttribute("data-size"), li: null, open: false};
      });
  var byAddr = new Map();
  entries.forEach(function (e, i) { byAddr.set(e.addr, i); });
  shown.forEach(function (li) {
    var i = byAddr.get(li.getAttribute("data-addr")), e = entries[i];
    li._i = i; e.li = li; e.open = li.getAttribute("aria-expanded") === "true";
  });
  function describe(e) {
    if (!lazy) return e.li.textContent.replace(/^[+\u2212]/, "").trim();
    return e.addr + (e.mark !== " " ? " " + e.mark : "") + " " + e.day + (e.size > 1 ? " (" + e.size + ")" : "");
  }
  function element(tag, cls, text) {
    var x = document.createElement(tag);
    if (cls) x.className = cls;
    if (text !== undefined) x.textContent = text;
    return x;
  }
  // An entry's element as the page writes it.
  function make(i) {
    var e = entries[i], li = element("li");
    li.setAttribute("role", "treeitem");
    li.setAttribute("aria-level", e.level + 1);
    li.setAttribute("data-addr", e.addr);
    li.setAttribute("data-size", e.size);
    li.style.setProperty("--l", e.level);
    if (e.size > 1) {
      var b = element("button", "tog");
      b.type = "button";
      b.setAttribute("aria-label", "Ветвь " + e.addr);
      li.appendChild(b);
    }
    li.appendChild(document.createTextNode(e.addr + " "));
    if (e.mark !== " ") {
      var m = element("abbr", "mark", e.mark);
      m.title = "расширенное дерево";
      li.appendChild(m); li.appendChild(document.createTextNode(" "));
    }
    var t = element("time", "", e.day);
    t.setAttribute("datetime", e.iso);
    li.appendChild(t);
    if (e.size > 1) {
      li.appendChild(document.createTextNode(" "));
      li.appendChild(element("span", "size", "(" + e.size + ")"));
    }
    li._i = i; e.li = li; state(e);
    return li;
  }
  function state(e) {
    if (!e.li || e.size < 2) return;
    var v = e.open ? "true" : "false";
    e.li.setAttribute("aria-expanded", v);
    var b = e.li.querySelector(".tog");
    if (b) { b.textContent = e.open ? "\u2212" : "+"; b.setAttribute("aria-expanded", v); }
  }

  // The picture: its viewBox is the camera.
  var full = null, view = null;
  if (svg) {
    var vb = svg.getAttribute("viewBox").split(" ").map(Number);
    full = {x: vb[0], y: vb[1], w: vb[2], h: vb[3]};
    view = {x: full.x, y: full.y, w: full.w, h: full.h};
  }
  // A node's place: a circle of its own in a large tree, a group otherwise.
  function where(n) {
    if (n.hasAttribute("cx")) return {x: +n.getAttribute("cx"), y: +n.getAttribute("cy")};
    var m = /translate\(([-\d.]+)[ ,]([-\d.]+)\)/.exec(n.getAttribute("transform"));
    return {x: +m[1], y: +m[2]};
  }
  // A large tree: labels for the nodes in view once zoomed in, titles from
  // the outline's entries when the pointer reaches a node.
  var points = [], labels = null;
  if (svg && svg.hasAttribute("data-lazy")) {
    labels = document.createElementNS(NS, "g");
    labels.setAttribute("class", "labels");
    svg.appendChild(labels);
    svg.addEventListener("pointerover", function (e) {
      var g = e.target.closest ? e.target.closest(".node") : null;
      if (!g || g.querySelector("title")) return;
      var t = document.createElementNS(NS, "title"), i = byAddr.get(g.getAttribute("data-addr"));
      t.textContent = i !== undefined ? describe(entries[i]) : g.getAttribute("data-addr");
      g.appendChild(t);
    });
  }
  function relabel() {
    if (!labels) return;
    labels.textContent = "";
    // Outlines and dashes of tens of thousands of dots would take the
    // browser seconds to paint: the whole picture shows them by colour, a
    // zoomed-in one as in a small tree.
    svg.classList.toggle("near", view.w <= 5000);
    if (view.w > 5000) return;
    // The places are read once the picture is first zoomed in.
    if (!points.length) svg.querySelectorAll(".node").forEach(function (g) {
      var p = where(g);
      points.push({g: g, x: p.x, y: p.y});
    });
    for (var i = 0, n = 0; i < points.length && n < 3000; i++) {
      var p = points[i];
      if (p.x < view.x - 20 || p.x > view.x + view.w + 20 || p.y < view.y - 100 || p.y > view.y + view.h + 20) continue;
      var t = document.createElementNS(NS, "text");
      t.setAttribute("transform", "translate(" + p.x + " " + p.y + ") rotate(90)");
      t.setAttribute("x", "9"); t.setAttribute("y", "4");
      t.textContent = p.g.getAttribute("data-addr");
      labels.appendChild(t); n++;
    }
  }
  function show() {
    svg.setAttribute("viewBox", view.x + " " + view.y + " " + view.w + " " + view.h);
    relabel();
  }
  function zoom(f, cx, cy) {
    if (cx === undefined) { cx = view.x + view.w / 2; cy = view.y + view.h / 2; }
    var w = Math.min(Math.max(view.w * f, 20), full.w * 4 + 200);
    var k = w / view.w;
    view.x = cx - (cx - view.x) * k; view.y = cy - (cy - view.y) * k;
    view.w = w; view.h = view.h * k; show();
  }
  function fit() { view = {x: full.x, y: full.y, w: full.w, h: full.h}; show(); }
  function point(e) {
    var r = svg.getBoundingClientRect();
    var s = Math.max(view.w / r.width, view.h / r.height);
    return {x: view.x + (e.clientX - r.left) * s - (r.width * s - view.w) / 2,
            y: view.y + (e.clientY - r.top) * s, s: s};
  }
  if (svg) {
    svg.addEventListener("wheel", function (e) {
      e.preventDefault(); var p = point(e); zoom(e.deltaY < 0 ? 0.8 : 1.25, p.x, p.y);
    }, {passive: false});
    var drag = null;
    svg.addEventListener("pointerdown", function (e) {
      drag = {x: e.clientX, y: e.clientY, s: point(e).s};
      svg.setPointerCapture(e.pointerId);
    });
    svg.addEventListener("pointermove", function (e) {
      if (!drag) return;
      view.x -= (e.clientX - drag.x) * drag.s; view.y -= (e.clientY - drag.y) * drag.s;
      drag.x = e.clientX; drag.y = e.clientY; show();
    });
    svg.addEventListener("pointerup", function () { drag = null; });
    document.getElementById("zoom-in").addEventListener("click", function () { zoom(0.6); });
    document.getElementById("zoom-out").addEventListener("click", function () { zoom(1 / 0.6); });
    document.getElementById("zoom-fit").addEventListener("click", fit);
  }

  // The outline: a branch shows its children, and theirs when they are open.
  // A large tree's list holds just the entries shown, in order: a closed
  // branch's entries leave it, and come back (made when first needed) when
  // the branch opens.
  function setOpen(i, open) {
    var e = entries[i], end = i + e.size, j;
    e.open = open; state(e);
    if (!lazy) {
      for (j = i + 1; j < end; ) {
        var c = entries[j];
        if (!open) { c.li.hidden = true; j++; continue; }
        c.li.hidden = false;
        j += c.open ? 1 : c.size;
      }
      return;
    }
    if (!open) {
      for (j = i + 1; j < end; j++) if (entries[j].li && entries[j].li.parentNode) entries[j].li.remove();
      return;
    }
    // Runs of entries not in the list go in after the entry before them.
    var prev = e.li, added = document.createDocumentFragment(), at = null;
    for (j = i + 1; j < end; ) {
      var d = entries[j], li = d.li || make(j);
      if (!li.parentNode) {
        if (!at) at = prev;
        added.appendChild(li);
      } else if (at) { at.after(added); at = null; }
      prev = li;
      j += d.open ? 1 : d.size;
    }
    if (at) at.after(added);
  }
  if (outline) {
    outline.addEventListener("click", function (e) {
      var b = e.target.closest(".tog");
      if (!b) return;
      var i = b.closest("li")._i;
      setOpen(i, !entries[i].open);
    });
    document.getElementById("open-all").addEventListener("click", function () {
      entries.forEach(function (e) { if (e.size > 1) { e.open = true; state(e); } });
      if (lazy) setOpen(0, true);
      else entries.forEach(function (e) { e.li.hidden = false; });
    });
    document.getElementById("close-all").addEventListener("click", function () {
      entries.forEach(function (e, i) {
        if (e.size > 1 && e.level > 0) {
          if (lazy) { e.open = false; state(e); } else setOpen(i, false);
        }
        if (lazy && e.level > 1 && e.li && e.li.parentNode) e.li.remove();
      });
    });
  }

  // The search: "2:5020/52.0", "5020/52" and " 5020/52 " all find 5020/52.
  function normalise(text) {
    var t = text.trim(), colon = t.indexOf(":"), dot = t.indexOf(".");
    if (colon >= 0) t = t.slice(colon + 1);
    if (dot >= 0) t = t.slice(0, t.indexOf("."));
    return t;
  }
  var found = null;
  function find(text) {
    var addr = normalise(text), result = document.getElementById("find-result");
    if (found) found.classList.remove("found");
    if (svg) svg.querySelectorAll(".node.found").forEach(function (n) { n.classList.remove("found"); });
    var i = byAddr.get(addr);
    if (i === undefined) { result.textContent = "Адрес " + addr + " в дереве не найден."; return null; }
    var chain = [], l = entries[i].level;
    for (var j = i - 1; j >= 0 && l > 0; j--) if (entries[j].level < l) { chain.push(j); l = entries[j].level; }
    chain.reverse().forEach(function (a) {
      if (!lazy) entries[a].li.hidden = false;
      if (!entries[a].open) setOpen(a, true);
    });
    var li = entries[i].li;
    li.hidden = false;
    li.classList.add("found");
    found = li;
    li.scrollIntoView({block: "center"});
    result.textContent = "Найден узел " + addr + ", уровень " + entries[i].level + ".";
    if (svg) {
      var n = svg.querySelector('.node[data-addr="' + addr + '"]');
      if (n) {
        n.classList.add("found");
        var p = where(n), w = Math.min(view.w, 600);
        view = {x: p.x - w / 2, y: p.y - w / 4, w: w, h: w * view.h / view.w}; show();
      }
    }
    return li;
  }
  var form = document.getElementById("find-form");
  if (form) form.addEventListener("submit", function (e) {
    e.preventDefault(); find(document.getElementById("find").value);
  });
  window.echomapFind = find;

  // A long table comes as data: its rows are made when it is first opened.
  document.querySelectorAll("tbody[data-lazy]").forEach(function (body) {
    var details = body.closest("details");
    function fill() {
      if (!body.hasAttribute("data-lazy")) return;
      var rows = JSON.parse(document.getElementById(body.getAttribute("data-lazy")).textContent);
      body.removeAttribute("data-lazy");
      var f = document.createDocumentFragment();
      rows.forEach(function (r, i) {
        var tr = document.createElement("tr"), th = element("th", "", r[0]);
        th.scope = "row"; th.setAttribute("data-v", i); tr.appendChild(th);
        [[r[1], r[2], ""], [r[3], r[4], ""], [r[5], r[5], "n"], [r[6], r[6], "n"]].forEach(function (c) {
          var td = element("td", c[2], String(c[1]));
          td.setAttribute("data-v", c[0]); tr.appendChild(td);
        });
        f.appendChild(tr);
      });
      body.appendChild(f);
    }
    if (details.open) fill(); else details.addEventListener("toggle", fill);
  });

  // Sortable tables: each header button sorts by the data-v of its column.
  document.querySelectorAll("table.sortable").forEach(function (table) {
    var heads = table.querySelectorAll("thead th");
    heads.forEach(function (th, col) {
      var b = th.querySelector("button");
      if (!b) return;
      b.addEventListener("click", function () {
        var up = th.getAttribute("aria-sort") !== "ascending";
        heads.forEach(function (h) { h.removeAttribute("aria-sort"); });
        th.setAttribute("aria-sort", up ? "ascending" : "descending");
        var body = table.tBodies[0], rows = Array.prototype.slice.call(body.rows);
        rows.sort(function (a, c) {
          var x = +a.cells[col].getAttribute("data-v"), y = +c.cells[col].getAttribute("data-v");
          return up ? x - y : y - x;
        });
        rows.forEach(function (r) { body.appendChild(r); });
      });
    });
  });
})();
)JS";

// The one spelling of a tree node in the page. The script looks a node up by this text in the
// outline and then in the picture's data-addr, so both must come from here; the search reduces
// what is typed to the same net/node form, as 2:5020/52.0 to 5020/52.
std::string node_text(std::uint16_t net, std::uint16_t node) {
  return format_node_addr({net, node});
}

// "2026-12-13 08:11" in a <time> element.
void append_time_element(std::string& out, const LocalStamp& stamp) {
  out += "<time datetime=\"";
  append_iso(out, stamp);
  out += "\">";
  append_day_and_minute(out, stamp.local);
  out += "</time>";
}

std::string time_element(TimeValue t) {
  std::string out;
  append_time_element(out, local_stamp(t));
  return out;
}

// Coordinates to the nearest unit: a node is 18 units from its neighbour,
// so nothing visible is lost, and the page is shorter.
void append_coordinate(std::string& out, double value) {
  // llround takes halves away from zero: a node at x 0.25 lies at 24 + 0.25 * 18 = 28.5 and is
  // written as 29. Circles, labels and links all pass through here, so they round alike and a line
  // still meets its circle.
  append_decimal(out, std::llround(value));
}

// Turns a day number made by local_day back into YYYY-MM-DD. The count is moved to start at
// 0000-03-01, so that the leap day is the last day of a year and month lengths follow a fixed
// pattern, and is split into eras of 400 years, or 146097 days. Day 0 gives z 719468, era 4, doe
// 135080, yoe 369, doy 306 and mp 10, that is day 1 of month 1 of the year 1969 + 1: 1970-01-01.
std::string day_text(std::int64_t day) {
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const std::int64_t z = day + 719468;
  // Division in C++ truncates towards zero, so a negative z is lowered first to round down: z -1
  // gives -146097 / 146097 = -1 and leaves doe as 146096, the last day of the era before.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days counted so far, one in 1460 days, less the one missing each century,
  // before dividing by 365; the last term keeps the final day of the era, 146096, in year 399
  // instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March have 31, 30, 31, 30, 31 days over and over, 153 days for each five, which
  // (153 * mp + 2) / 5 reproduces: mp 0, 1 and 2 start at day 0, 31 and 61.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp 0 to 9 are March to December, and 10 and 11 are January and February, which belong to the
  // next calendar year; hence the + (m <= 2) below.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u",
                static_cast<long long>(y + (m <= 2)), m, d);
  return buffer;
}

// A file name as a relative URL: every byte outside the unreserved set
// percent-encoded, so that a "#", "?" or "%" in a base's name still links to
// its page.
std::string url_path(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : name) {
    // Made unsigned first: where char is signed, a byte above 127 would be negative and the shift
    // below would index before the start of kHex.
    const auto c = static_cast<unsigned char>(ch);
    // The ranges are spelt out rather than asked of isalnum, whose answer depends on the locale. A
    // slash is encoded too, so the name must be a bare file name, as the caller's is once the
    // directory has been cut off.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                       c == '_' || c == '~';
    if (plain) {
      out += ch;
      continue;
    }
    // The high four bits and then the low four: # is 0x23, so a#b.html becomes a%23b.html.
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Writes everything up to and including the opening body tag; the caller closes the document. The
// title is escaped here, so it must be passed raw, or an ampersand in a name would be escaped
// twice. The character set is declared ahead of the title, which holds Cyrillic text.
void append_header(std::string& out, const std::string& title) {
  out += "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, "
         "initial-scale=1\">\n<meta name=\"generator\" content=\"ECHOMAP "
         "em_html\">\n<title>";
  out += html_escape(title);
  out += "</title>\n<style>";
  out += kStyle;
  // Without the script the outline cannot open its branches: show them all.
  out += "</style>\n<noscript><style>.outline li[hidden]{display:list-item}"
         ".outline .tog{display:none}</style></noscript>\n</head>\n<body>\n";
}

// The picture: edges as two paths (trusted and extended links), then one
// group per node carrying the stable hooks.
void append_picture(std::string& out, const EchoPage& page,
                    const std::vector<std::uint32_t>& sizes) {
  const DrawTree& tree = page.tree;
  // tidy_layout gives each node an x in units of kUnit and a depth, indexed like tree.nodes. The
  // lambdas below only scale and add the margin, so x is expected to be 0 or more, or nodes would
  // fall outside the viewBox.
  const std::vector<TidyPosition> pos = tidy_layout(tree.children, tree.root);
  double width = 0;
  int depth = 0;
  for (const TidyPosition& p : pos) {
    width = std::max(width, p.x);
    depth = std::max(depth, p.depth);
  }
  const auto px = [&](std::uint32_t v) { return kMargin + pos[v].x * kUnit; };
  const auto py = [&](std::uint32_t v) { return kMargin + pos[v].depth * kLevel; };
  // The outline tests the same limit, so the picture and the list of one tree switch to their
  // large form together: 2000 nodes are still detailed, 2001 are not.
  const bool detailed = tree.nodes.size() <= kDetailedNodes;
  // Two margins wide but open below: the height adds a whole level under the deepest node, where
  // its label runs down. A lone root gives 48 by 120, and a tree 10 units wide and 3 levels deep
  // gives 228 by 408.
  const double w = width * kUnit + 2 * kMargin;
  const double h = depth * kLevel + kLevel + kMargin;
  // The script attaches its handlers to these three ids without testing for them whenever tree-svg
  // exists; a missing button would raise an error and stop the rest of the script, search and
  // outline included.
  out += "<div class=\"tools\" role=\"group\" aria-label=\"Масштаб рисунка\">"
         "<button type=\"button\" id=\"zoom-in\">Крупнее</button>"
         "<button type=\"button\" id=\"zoom-out\">Мельче</button>"
         "<button type=\"button\" id=\"zoom-fit\">Целиком</button></div>\n";
  // The frame takes the picture's proportions up to its height limit.
  append_format(out,
                "<figure>\n<div class=\"picture\" style=\"aspect-ratio:%.0f/%.0f\">",
                w, h);
  // The script splits the viewBox at single spaces and takes it as the full view to return to. Its
  // point() also relies on xMidYMin meet, centred across and aligned to the top, when it turns a
  // pointer position into drawing units. data-lazy tells it to add labels and titles itself, and
  // tells the style to colour the nodes plainly until the picture is zoomed in.
  append_format(out,
                "<svg id=\"tree-svg\" xmlns=\"http://www.w3.org/2000/svg\" "
                "viewBox=\"0 0 %.0f %.0f\" preserveAspectRatio=\"xMidYMin meet\" "
                "role=\"img\" aria-labelledby=\"tree-title tree-desc\"%s>",
                w, h, detailed ? "" : " data-lazy=\"1\"");
  out += "<title id=\"tree-title\">Дерево распространения " +
         html_escape(page.name) + "</title>";
  append_format(out,
                "<desc id=\"tree-desc\">%zu узлов, корень %s, глубина %d. "
                "Тот же состав показан ниже списком.%s</desc>\n",
                tree.nodes.size(),
                node_text(tree.nodes[tree.root].net, tree.nodes[tree.root].node)
                    .c_str(),
                tree.max_level,
                detailed ? "" : " Подписи появляются при увеличении.");
  // Two strings, as one path has one stroke style: a link is dashed when its child, not its
  // parent, carries the mark *. However many links there are, the browser gets at most two path
  // elements.
  std::string trusted;
  std::string extended;
  for (std::uint32_t p = 0; p < tree.children.size(); ++p) {
    for (const std::uint32_t c : tree.children[p]) {
      std::string& d = tree.nodes[c].mark == '*' ? extended : trusted;
      // The elbow just above the child, below the labels of the parent's
      // depth, so that no line crosses a label.
      const double mid = py(c) - 14;
      // From the parent straight down, across, and down into the child. A parent at 24 24 with a
      // child one level below at x 42 gives M24 24V106H42V120, where 106 is 120 - 14. Siblings
      // share the height of the horizontal run, so their runs overlap and read as one line.
      d += 'M';
      append_coordinate(d, px(p));
      d += ' ';
      append_coordinate(d, py(p));
      d += 'V';
      append_coordinate(d, mid);
      d += 'H';
      append_coordinate(d, px(c));
      d += 'V';
      append_coordinate(d, py(c));
    }
  }
  // Written before the nodes because SVG paints in document order: the circles then cover the ends
  // of the lines. A lone root leaves the first path empty, which draws nothing.
  out += "<path class=\"edges\" d=\"" + trusted + "\"/>\n";
  if (!extended.empty())
    out += "<path class=\"edges ext\" d=\"" + extended + "\"/>\n";
  for (std::uint32_t v = 0; v < tree.nodes.size(); ++v) {
    const DrawTree::Node& n = tree.nodes[v];
    const std::string addr = node_text(n.net, n.node);
    // In a large tree the node is its circle alone: one element, not three.
    out += detailed ? "<g class=\"node" : "<circle class=\"node";
    if (n.mark == '*') out += " ext";
    if (v == tree.root) out += " root";
    out += "\" data-addr=\"" + addr;
    if (!detailed) {
      // where() in the script takes a node with cx for a bare circle and reads its place from cx
      // and cy; a node without cx is taken for a group and read by its transform. The radius comes
      // from kStyle.
      out += "\" cx=\"";
      append_coordinate(out, px(v));
      out += "\" cy=\"";
      append_coordinate(out, py(v));
      out += "\"/>\n";
      continue;
    }
    // The pattern in where() needs translate with two plain numbers parted by one space or comma;
    // with another form the match is null and a search for the node fails.
    out += "\" transform=\"translate(";
    append_coordinate(out, px(v));
    out += ' ';
    append_coordinate(out, py(v));
    out += ")\"><title>" + addr;
    if (n.mark == '*') out += " (расширенное дерево)";
    out += "\nсвязь подтверждена ";
    append_day_and_minute(out, time_to_local(n.path_date));
    if (n.has_own_record) {
      out += "\nсвоё сообщение ";
      append_day_and_minute(out, time_to_local(n.own_date));
    }
    out += "\nподдерево: ";
    append_decimal(out, sizes[v]);
    out += " узл.</title>";
    out += "<circle r=\"5\"/><text transform=\"rotate(90)\" x=\"9\" y=\"4\">" +
           addr + "</text></g>\n";
  }
  out += "</svg></div>\n<figcaption>Кружок — узел, известный по строкам PATH; "
         "светлый кружок с пунктиром — узел расширенного дерева (известен "
         "только по SEEN-BY). Колесо мыши или кнопки меняют масштаб, "
         "рисунок можно двигать.";
  if (!detailed)
    out += " Пока дерево показано целиком, узлы расширенного дерева и их "
           "связи — коричневые, без пунктира.";
  out += "</figcaption>\n</figure>\n";
}

// Pre-order, children in list order: the order em_draw prints. Iterative, as
// the printer is, for deep chains.
std::vector<std::uint32_t> print_order(const DrawTree& tree) {
  // The stack takes a node's children last first, so the first one is popped next and its whole
  // subtree comes out before its sibling. A root 0 with children 1 and 2, and 3 under 1, gives 0,
  // 1, 3, 2. The script depends on this order: the subtree of entry i is entries i to i + size -
  // 1, without a gap. Each node must have one parent, since nothing here remembers visited nodes.
  std::vector<std::uint32_t> order;
  order.reserve(tree.nodes.size());
  std::vector<std::uint32_t> stack{tree.root};
  while (!stack.empty()) {
    const std::uint32_t v = stack.back();
    stack.pop_back();
    order.push_back(v);
    const auto& kids = tree.children[v];
    // Counts down with the test before the decrement, so that an unsigned i stops at 0 and a leaf
    // pushes nothing.
    for (std::size_t i = kids.size(); i-- > 0;) stack.push_back(kids[i]);
  }
  return order;
}

// Must match what make() in the script builds, since in a large tree both kinds stand in one list.
// At the start the root is open and its links are closed, so levels 0 and 1 show and deeper
// entries are hidden; for a small tree the script reads level, size and address back from these
// attributes.
void append_outline_entry(std::string& out, const DrawTree& tree,
                          const std::vector<std::uint32_t>& sizes, std::uint32_t v) {
  const DrawTree::Node& n = tree.nodes[v];
  const std::string addr = node_text(n.net, n.node);
  // The script calls an entry a branch when its size is above 1, which agrees with having children
  // because the size includes the node itself.
  const bool branch = !tree.children[v].empty();
  const bool open = n.level == 0;
  out += "<li role=\"treeitem\" aria-level=\"";
  // aria-level counts from 1, while the data and --l count from 0; the script takes the 1 off
  // again.
  append_decimal(out, n.level + 1);
  out += "\" data-addr=\"" + addr + "\" data-size=\"";
  append_decimal(out, sizes[v]);
  out += "\" style=\"--l:";
  append_decimal(out, n.level);
  out += '"';
  if (branch) out += open ? " aria-expanded=\"true\"" : " aria-expanded=\"false\"";
  if (n.level >= 2) out += " hidden";
  out += ">";
  if (branch)
    out += std::string("<button type=\"button\" class=\"tog\" aria-expanded=\"") +
           (open ? "true" : "false") + "\" aria-label=\"Ветвь " + addr + "\">" +
           (open ? "\u2212" : "+") + "</button>";
  out += addr + " ";
  if (n.mark != ' ') {
    out += "<abbr class=\"mark\" title=\"расширенное дерево\">";
    out += n.mark;
    out += "</abbr> ";
  }
  append_time_element(out, local_stamp(n.path_date));
  if (branch) {
    out += " <span class=\"size\">(";
    append_decimal(out, sizes[v]);
    out += ")</span>";
  }
  out += "</li>\n";
}

// A flat list rather than nested ones: browsers cap the depth of nested
// elements, and a chain of thousands of nodes must still read right. The
// level and the subtree size on each entry let the script open and close
// branches; without the script the whole tree shows.
//
// A large tree's list carries only the entries shown at first (the root and
// its links) and every entry as data: tens of thousands of entries would
// take the browser seconds to build, and the script builds a branch's
// entries when it is opened.
void append_outline(std::string& out, const DrawTree& tree,
                    const std::vector<std::uint32_t>& sizes) {
  const bool lazy = tree.nodes.size() > kDetailedNodes;
  out += "<form id=\"find-form\" role=\"search\"><label for=\"find\">Найти "
         "узел</label><input id=\"find\" type=\"search\" "
         "placeholder=\"5020/52\" autocomplete=\"off\" inputmode=\"text\">"
         "<button type=\"submit\">Найти</button>"
         "<output id=\"find-result\" aria-live=\"polite\"></output></form>\n";
  out += "<div class=\"tools\"><button type=\"button\" id=\"open-all\">"
         "Раскрыть всё</button><button type=\"button\" id=\"close-all\">"
         "Свернуть всё</button></div>\n";
  if (lazy)
    out += "<noscript><p>Без скриптов список показывает лишь корень и его "
           "линков; всё дерево — на рисунке и в em_draw.</p></noscript>\n";
  out += "<div class=\"scroll\"><ol class=\"outline\" id=\"outline-list\" "
         "role=\"tree\" aria-label=\"Дерево распространения списком\"";
  out += lazy ? " data-lazy=\"outline-data\">\n" : ">\n";
  const std::vector<std::uint32_t> order = print_order(tree);
  // A large tree writes only levels 0 and 1, the entries that would be visible; with 3000 nodes
  // under a root that has 5 links, that is 6 entries.
  for (const std::uint32_t v : order)
    if (!lazy || tree.nodes[v].level < 2) append_outline_entry(out, tree, sizes, v);
  out += "</ol></div>\n";
  if (!lazy) return;
  // [address, level, subtree size, mark, ISO date, shown date], in the
  // list's order. Nothing in them needs escaping in JSON or in a script.
  out += "<script type=\"application/json\" id=\"outline-data\">[";
  // Positions 0 to 5 of each array are what the script reads as d[0] to d[5]. The mark is written
  // even when it is a space, because the script compares it with a space to decide whether to show
  // it.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const DrawTree::Node& n = tree.nodes[order[i]];
    const LocalStamp stamp = local_stamp(n.path_date);
    out += i == 0 ? "[\"" : ",\n[\"";
    out += node_text(n.net, n.node) + "\",";
    append_decimal(out, n.level);
    out += ',';
    append_decimal(out, sizes[order[i]]);
    out += ",\"";
    out += n.mark;
    out += "\",\"";
    append_iso(out, stamp);
    out += "\",\"";
    append_day_and_minute(out, stamp.local);
    out += "\"]";
  }
  out += "]</script>\n";
}

void append_subscribers(std::string& out, const EchoPage& page) {
  out += "<section id=\"subscribers\" aria-labelledby=\"h-subs\">\n<h2 "
         "id=\"h-subs\">Подписчики по сетям</h2>\n";
  if (!page.has_seenby) {
    out += "<p>Файл .snl не найден: список SEEN-BY ещё не построен.</p>\n"
           "</section>\n";
    return;
  }
  long trusted = 0;
  long suspect = 0;
  for (const NetGroup& g : page.groups) {
    trusted += g.trusted;
    suspect += g.suspect;
  }
  append_format(out,
                "<p>Всего %ld + %ld узлов в %zu сетях (надёжно + под вопросом, "
                "как считает em_subs).</p>\n",
                trusted, suspect, page.groups.size());
  out += page.groups.size() <= kOpenTableRows ? "<details open>" : "<details>";
  append_format(out, "<summary>Таблица по сетям (%zu)</summary>\n",
                page.groups.size());
  out += "<div class=\"scroll\"><table>\n<caption>Узлы из строк SEEN-BY; "
         "звёздочка — узел, замеченный лишь в сомнительных "
         "записях</caption>\n<thead><tr><th scope=\"col\">Сеть</th>"
         "<th scope=\"col\">Узлы</th><th scope=\"col\" class=\"n\">Надёжно</th>"
         "<th scope=\"col\" class=\"n\">Под вопросом</th></tr></thead>\n<tbody>\n";
  for (const NetGroup& g : page.groups) {
    append_format(out, "<tr><th scope=\"row\">%u</th><td class=\"nodes\">",
                  static_cast<unsigned>(g.net));
    // Each group is a half-open range of indexes into page.seenby, so that list must keep the
    // order it had when group_by_net made the groups. The net is not repeated: nodes 52 and 60,
    // the second marked *, come out as 52 60*.
    for (std::size_t i = g.begin; i < g.end; ++i) {
      const SeenByEntry& e = page.seenby[i];
      if (i != g.begin) out += ' ';
      append_decimal(out, e.node);
      if (e.mark != ' ') out += e.mark;
    }
    append_format(out, "</td><td class=\"n\">%ld</td><td class=\"n\">%ld</td></tr>\n",
                  g.trusted, g.suspect);
  }
  append_format(out,
                "</tbody>\n<tfoot><tr><th scope=\"row\">Всего</th><td>%zu сетей"
                "</td><td class=\"n\">%ld</td><td class=\"n\">%ld</td></tr>"
                "</tfoot>\n</table></div></details>\n</section>\n",
                page.groups.size(), trusted, suspect);
}

// Two decimals of total / days, truncated as em_volume truncates them.
std::string per_day(std::int64_t total, std::int64_t days) {
  // Scales by 100 before dividing so that integer arithmetic keeps two decimals: 10 messages in 3
  // days give 1000 / 3 = 333, printed 3.33, and 7 in 200 days give 3, where %02 keeps the zero in
  // 0.03. No days at all count as a rate of 0.00 instead of a division by zero.
  const std::int64_t q = days == 0 ? 0 : total * 100 / days;
  std::string out;
  append_format(out, "%lld.%02lld", static_cast<long long>(q / 100),
                static_cast<long long>(q % 100));
  return out;
}

void append_chart(std::string& out, const EchoPage& page) {
  if (page.messages_per_day.empty()) return;
  const std::int64_t last = page.messages_per_day.rbegin()->first;
  // With last at 20000 the drawing starts at 19635 or later, and 20000 - 19635 + 1 is the 366 days
  // allowed.
  const std::int64_t first =
      std::max(page.messages_per_day.begin()->first, last - kChartDays + 1);
  const std::int64_t days = last - first + 1;
  // Starts at 1, so that the height formula below has a divisor other than zero. A later day has
  // to exceed the count so far, so of equal days the earliest is named; when each drawn day has a
  // single message, the last day stays.
  std::uint32_t most = 1;
  std::int64_t busiest = last;
  for (const auto& [day, count] : page.messages_per_day) {
    if (day < first) continue;
    if (count > most || (count == most && day == busiest)) {
      most = count;
      busiest = day;
    }
  }
  // Each day takes 8 units, 7 of bar and 1 of gap, and days without messages keep their empty
  // slot, so distance along the axis is true to time. The 60 leaves 40 on the left for the numbers
  // and the rest on the right; 366 days make 2988.
  constexpr double kBar = 8;
  constexpr double kHeight = 120;
  const double w = static_cast<double>(days) * kBar + 60;
  out += "<h3 id=\"h-days\">Сообщений в день</h3>\n<figure>\n";
  append_format(out,
                "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" "
                "viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" height=\"%.0f\" "
                "role=\"img\" aria-labelledby=\"chart-title\">"
                "<title id=\"chart-title\">Сообщений в день с %s по %s; больше "
                "всего %u (%s)</title>\n",
                w, kHeight + 40, w, kHeight + 40, day_text(first).c_str(),
                day_text(last).c_str(), most, day_text(busiest).c_str());
  for (const auto& [day, count] : page.messages_per_day) {
    if (day < first) continue;
    // kHeight is a double, so the division is not cut to an integer. SVG y grows downwards, so the
    // bar's top is 10 + 120 less its height: 3 of at most 4 messages give height 90 and top 40,
    // with the foot at 130.
    const double bh = kHeight * count / most;
    append_format(out,
                  "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\">"
                  "<title>%s: %u</title></rect>\n",
                  40 + static_cast<double>(day - first) * kBar,
                  10 + kHeight - bh, kBar - 1, bh, day_text(day).c_str(), count);
  }
  append_format(out,
                "<text x=\"36\" y=\"18\" text-anchor=\"end\">%u</text>"
                "<text x=\"36\" y=\"%.0f\" text-anchor=\"end\">0</text>"
                "<text x=\"40\" y=\"%.0f\">%s</text>"
                "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">%s</text></svg>\n",
                most, 10 + kHeight, kHeight + 32, day_text(first).c_str(), w,
                kHeight + 32, day_text(last).c_str());
  out += "<figcaption><details><summary>Те же числа таблицей</summary>"
         "<table><caption>Сообщений в день</caption><thead><tr>"
         "<th scope=\"col\">День</th><th scope=\"col\" class=\"n\">Сообщений"
         "</th></tr></thead><tbody>\n";
  // Unlike the bars, the table lists the days before first too, so nothing that the drawing drops
  // is lost from the page.
  for (const auto& [day, count] : page.messages_per_day)
    append_format(out, "<tr><td>%s</td><td class=\"n\">%u</td></tr>\n",
                  day_text(day).c_str(), count);
  out += "</tbody></table></details>";
  if (page.messages_per_day.begin()->first < first)
    append_format(out, "<p>На рисунке последние %lld дней.</p>",
                  static_cast<long long>(kChartDays));
  out += "</figcaption>\n</figure>\n";
}

void append_traffic(std::string& out, const EchoPage& page) {
  out += "<section id=\"traffic\" aria-labelledby=\"h-traffic\">\n<h2 "
         "id=\"h-traffic\">Траффик по авторам</h2>\n";
  if (!page.has_traffic) {
    out += "<p>Файл .trf не найден: траффик ещё не собран.</p>\n</section>\n";
    return;
  }
  TimeValue first = 0;
  TimeValue last = 0;
  std::int64_t messages = 0;
  std::int64_t bytes = 0;
  for (const AuthorTotals& a : page.authors) {
    // Zero would win the comparison in std::min, so the first author's date starts it off. The
    // test compares addresses, which works because a is a reference into the vector.
    first = &a == &page.authors.front() ? a.first_date
                                         : std::min(first, a.first_date);
    last = std::max(last, a.last_date);
    messages += a.message_count;
    bytes += a.byte_total;
  }
  if (page.authors.empty()) {
    out += "<p>Сообщений нет.</p>\n</section>\n";
    return;
  }
  // Spans of 24 hours, counted from the first message and not by calendar date: one message gives
  // 1, and 36 hours give 129600 / 86400 + 1 = 2. The 1 also keeps per_day from its zero case. Two
  // messages either side of midnight are 1 day here and 2 in the chart.
  const std::int64_t days =
      (static_cast<std::int64_t>(last) - first) / 86400 + 1;
  out += "<p>С " + time_element(first) + " по " + time_element(last) + ": ";
  append_format(out,
                "%zu авторов, %lld сообщений (%s в день), %lld байт (%s в "
                "день).</p>\n",
                page.authors.size(), static_cast<long long>(messages),
                per_day(messages, days).c_str(), static_cast<long long>(bytes),
                per_day(bytes, days).c_str());
  out += page.authors.size() <= kOpenTableRows ? "<details open>" : "<details>";
  append_format(out, "<summary>Таблица авторов (%zu)</summary>\n",
                page.authors.size());
  out += "<div class=\"scroll\"><table class=\"sortable\">\n<caption>Авторы "
         "(заголовок столбца сортирует)</caption>\n<thead><tr>"
         "<th scope=\"col\" aria-sort=\"ascending\"><button type=\"button\">"
         "Автор</button></th><th scope=\"col\"><button type=\"button\">Первое"
         "</button></th><th scope=\"col\"><button type=\"button\">Последнее"
         "</button></th><th scope=\"col\" class=\"n\"><button type=\"button\">"
         "Сообщений</button></th><th scope=\"col\" class=\"n\"><button "
         "type=\"button\">Байт</button></th></tr></thead>\n";
  // A closed table still costs the browser its rows when the page is read:
  // a long one comes as data, and the script makes its rows when it opens.
  if (page.authors.size() > kOpenTableRows) {
    // The script finds the data by the id named in data-lazy, fills the body when the details
    // element is first opened and then removes the attribute, so that opening it again does not
    // add the rows twice.
    out += "<tbody data-lazy=\"traffic-data\"></tbody>\n</table></div>"
           "<noscript><p>Без скриптов таблица не показывается: те же числа "
           "печатает em_volume.</p></noscript></details>\n"
           "<script type=\"application/json\" id=\"traffic-data\">[";
    // [author, first, shown first, last, shown last, messages, bytes]
    for (std::size_t i = 0; i < page.authors.size(); ++i) {
      // Dates go out as a number to sort by and a text to show; the counts serve as both. The
      // row's place in the array becomes the sort value of the author column.
      const AuthorTotals& a = page.authors[i];
      out += i == 0 ? "[\"" : ",\n[\"";
      out += format_full_addr(a.author) + "\",";
      append_decimal(out, a.first_date);
      out += ",\"";
      append_day_and_minute(out, time_to_local(a.first_date));
      out += "\",";
      append_decimal(out, a.last_date);
      out += ",\"";
      append_day_and_minute(out, time_to_local(a.last_date));
      out += "\",";
      append_decimal(out, a.message_count);
      out += ',';
      append_decimal(out, static_cast<std::uint32_t>(a.byte_total));
      out += ']';
    }
    out += "]</script>\n";
    append_chart(out, page);
    out += "</section>\n";
    return;
  }
  out += "<tbody>\n";
  // The rows must keep the cells and data-v values that fill() makes for a long table, because one
  // sort routine serves both.
  for (std::size_t i = 0; i < page.authors.size(); ++i) {
    const AuthorTotals& a = page.authors[i];
    // Dates as plain text here: the table can hold an author per node of
    // the tree, and data-v keeps the exact value for sorting.
    const auto bytes = static_cast<std::uint32_t>(a.byte_total);
    out += "<tr><th scope=\"row\" data-v=\"";
    // The sort compares numbers, and an address is not one, so the row's index stands for it: the
    // authors arrive already sorted by address, and sorting by index brings that order back. This
    // is also why the header starts as ascending.
    append_decimal(out, static_cast<long long>(i));
    out += "\">" + format_full_addr(a.author) + "</th><td data-v=\"";
    append_decimal(out, a.first_date);
    out += "\">";
    append_day_and_minute(out, time_to_local(a.first_date));
    out += "</td><td data-v=\"";
    append_decimal(out, a.last_date);
    out += "\">";
    append_day_and_minute(out, time_to_local(a.last_date));
    out += "</td><td class=\"n\" data-v=\"";
    append_decimal(out, a.message_count);
    out += "\">";
    append_decimal(out, a.message_count);
    out += "</td><td class=\"n\" data-v=\"";
    append_decimal(out, bytes);
    out += "\">";
    append_decimal(out, bytes);
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table></div></details>\n";
  append_chart(out, page);
  out += "</section>\n";
}

// Writes no section at all when no links were given; render_page tests the same flag before it
// puts the link in the menu. When the plan failed the page is still written with the rest of its
// data, and this section says so.
void append_routes(std::string& out, const EchoPage& page) {
  if (!page.has_routes) return;
  out += "<section id=\"routes\" aria-labelledby=\"h-routes\">\n<h2 "
         "id=\"h-routes\">Роутинг</h2>\n";
  if (page.routes_failed) {
    out += "<p>Роутинг по списку линков построить не удалось (причину "
           "em_html сообщил при запуске).</p>\n</section>\n";
    return;
  }
  out += "<p>Строки route-to, как их строит em_via: каждый подписчик — "
         "ближайшему по дереву линку, первый линк получает остальное.</p>\n";
  out += "<pre>" + html_escape(page.routes) + "</pre>\n</section>\n";
}

}  // namespace

// Numbers the calendar day a moment falls on in local time, with 1970-01-01 as day 0. The caller
// uses it as the key for messages per day, so a message just after local midnight counts for the
// new day whatever the date is in UTC.
std::int64_t local_day(TimeValue t) {
  const LocalTime l = time_to_local(t);
  // Days from civil (the inverse of day_text).
  std::int64_t y = l.year;
  const auto m = static_cast<unsigned>(l.month);
  const auto d = static_cast<unsigned>(l.day);
  // January and February count as months 10 and 11 of the year before, so that a leap day comes
  // last: 1 January 1970 becomes year 1969.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Numbers the months from March as 0; the -3 is converted to unsigned and the sum wraps round to
  // m - 3. For 1 January, m + 9 is 10, and (1530 + 2) / 5 + 1 - 1 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Both the page and its row in the index take their figures from here, so they agree. Missing
// files leave their lists empty and count as 0. The number of subscribers includes the doubtful
// ones.
PageCounts page_counts(const EchoPage& page) {
  PageCounts c;
  c.nodes = page.tree.nodes.size();
  c.subscribers = page.seenby.size();
  for (const AuthorTotals& a : page.authors) {
    c.messages += a.message_count;
    // has_last is tested first, so the first author's date is taken whatever last holds; without
    // authors it stays false, and then last must not be shown.
    if (!c.has_last || a.last_date > c.last) c.last = a.last_date;
    c.has_last = true;
  }
  return c;
}

// Expects a tree with at least one node, since the root is looked up without a test; the caller
// gives up on a base whose tree cannot be read. The other parts may be absent, and each section
// then handles that itself.
std::string render_page(const EchoPage& page) {
  const PageCounts counts = page_counts(page);
  const std::vector<std::uint32_t> sizes = subtree_sizes(page.tree);
  std::string out;
  // A guess at the final length, so that the string seldom has to grow and be copied: about 900
  // bytes per node and 64 KiB for the style, the script and the rest. It is a hint and not a
  // limit.
  out.reserve(page.tree.nodes.size() * 900 + 64 * 1024);
  append_header(out, page.name + " — распространение эхо-конференции");
  out += "<a class=\"skip\" href=\"#main\">К содержанию</a>\n<header>\n<h1>";
  out += html_escape(page.name) + "</h1>\n";
  const DrawTree::Node& root = page.tree.nodes[page.tree.root];
  append_format(out,
                "<p class=\"facts\">%zu узлов в дереве, корень %s, глубина %d; "
                "%zu подписчиков; %lld сообщений",
                counts.nodes, node_text(root.net, root.node).c_str(),
                page.tree.max_level, counts.subscribers,
                static_cast<long long>(counts.messages));
  if (counts.has_last) out += ", последнее " + time_element(counts.last);
  out += ".</p>\n<nav aria-label=\"Разделы\"><ul><li><a href=\"index.html\">"
         "Все эхи</a></li><li><a href=\"#tree\">Рисунок</a></li><li><a "
         "href=\"#outline\">Список</a></li><li><a href=\"#subscribers\">"
         "Подписчики</a></li><li><a href=\"#traffic\">Траффик</a></li>";
  if (page.has_routes) out += "<li><a href=\"#routes\">Роутинг</a></li>";
  out += "</ul></nav>\n</header>\n";
  append_format(out,
                "<main id=\"main\" data-nodes=\"%zu\" data-subscribers=\"%zu\" "
                "data-messages=\"%lld\">\n",
                counts.nodes, counts.subscribers,
                static_cast<long long>(counts.messages));
  out += "<section id=\"tree\" aria-labelledby=\"h-tree\">\n<h2 id=\"h-tree\">"
         "Дерево распространения</h2>\n";
  if (page.suspect_links != 0)
    append_format(out,
                  "<p>Не показаны %zu сомнительных связей (узлы «?»), как и "
                  "в em_draw.</p>\n",
                  page.suspect_links);
  append_picture(out, page, sizes);
  out += "</section>\n<section id=\"outline\" aria-labelledby=\"h-outline\">\n"
         "<h2 id=\"h-outline\">Дерево списком</h2>\n";
  append_outline(out, page.tree, sizes);
  out += "</section>\n";
  append_subscribers(out, page);
  append_traffic(out, page);
  append_routes(out, page);
  out += "</main>\n<footer><p class=\"facts\">Построено программой em_html "
         "пакета ECHOMAP по файлам .ptr, .snl и .trf.</p></footer>\n<script>";
  // Last in the body, because the script runs at once and looks its elements up straight away. It
  // is written as it is: escaping would break it, and kScript must not contain a closing script
  // tag, which would end the element early.
  out += kScript;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

// Expects rows for the pages actually written, in the order they are to be listed. An empty list
// still gives a whole page, with an empty table and zero totals. No script is added, since nothing
// here needs one.
std::string render_index(const std::vector<IndexRow>& rows) {
  std::string out;
  append_header(out, "Эхо-конференции — ECHOMAP");
  std::size_t nodes = 0;
  std::size_t subscribers = 0;
  std::int64_t messages = 0;
  for (const IndexRow& r : rows) {
    nodes += r.counts.nodes;
    subscribers += r.counts.subscribers;
    messages += r.counts.messages;
  }
  out += "<header><h1>Эхо-конференции</h1></header>\n";
  append_format(out,
                "<main id=\"main\" data-nodes=\"%zu\" data-subscribers=\"%zu\" "
                "data-messages=\"%lld\">\n",
                nodes, subscribers, static_cast<long long>(messages));
  out += "<div class=\"scroll\"><table>\n<caption>Страницы эх: дерево "
         "распространения, подписчики, траффик</caption>\n<thead><tr>"
         "<th scope=\"col\">Эха</th><th scope=\"col\" class=\"n\">Узлов</th>"
         "<th scope=\"col\" class=\"n\">Подписчиков</th><th scope=\"col\" "
         "class=\"n\">Сообщений</th><th scope=\"col\">Последнее сообщение"
         "</th></tr></thead>\n<tbody>\n";
  // The link and the text need different treatment: url_path leaves only letters, digits, a few
  // signs and %, which need no escaping in an attribute, while the name is shown as text and goes
  // through html_escape.
  for (const IndexRow& r : rows) {
    out += "<tr><th scope=\"row\"><a href=\"" + url_path(r.file) + "\">" +
           html_escape(r.name) + "</a></th>";
    append_format(out,
                  "<td class=\"n\">%zu</td><td class=\"n\">%zu</td><td "
                  "class=\"n\">%lld</td><td>",
                  r.counts.nodes, r.counts.subscribers,
                  static_cast<long long>(r.counts.messages));
    out += r.counts.has_last ? time_element(r.counts.last) : "—";
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table></div>\n</main>\n<footer><p class=\"facts\">"
         "Построено программой em_html пакета ECHOMAP.</p></footer>\n"
         "</body>\n</html>\n";
  return out;
}
