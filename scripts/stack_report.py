#!/usr/bin/env python3
"""Worst-case stack depth of each own task, and code sizes per program.

Reads what the cross build leaves beside its objects when compiled with
-fstack-usage (.su: each function's own frame) and -fcallgraph-info=su
(.ci: the direct calls, in VCG form), adds the calls the compiler cannot see
(function pointers, platform code calling back) from the budget table, and
walks the call graph from each task's entry function.

Fails (exit 1) when
  - a task's worst case, plus the switch frame, exceeds the table's limit
    (75 % by default) of its stack;
  - a function's stack cannot be bounded: a dynamic frame (variable-length
    array, alloca), recursion, or an indirect call on a task's path for which
    the table lists no callee, unless the table bounds that function with a
    reason next to it;
  - a task entry or a table name is not found in the build (--allow-missing
    turns these into notes, for a tree still being written).

Sizes are Berkeley totals (.text incl. read-only data, .data, .bss) of the
objects in each program's firmware archives, before linking.

  stack_report.py --budget scripts/stack_budget.txt \
      --lib fw_common=OBJDIR[,ARCHIVE] --lib fw_profinet=OBJDIR[,ARCHIVE] ... \
      --program tavrinel=fw_common,fw_profinet --program coswenna=fw_common,fw_eip \
      [--size arm-none-eabi-size] [--ar arm-none-eabi-ar] [--out FILE] [--allow-missing]
  stack_report.py --selftest [--cxx arm-none-eabi-g++]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

INDIRECT = "__indirect_call"
EXTERNAL = "EXTERNAL"  # table token: some callee outside the firmware
NONE = "NONE"          # table token: the pointer is never set in that program


class Budget:
    def __init__(self):
        self.limit_percent = 75
        self.external_cost = 256
        self.switch_frame = 0
        self.externals = {}   # callee name -> assumed bytes
        self.tasks = []       # (programs, task name, entry, stack bytes, line)
        self.edges = []       # (source, [targets], line)
        self.bounds = {}      # function -> (bytes, reason, line)


def parse_budget(path):
    b = Budget()
    with open(path, encoding="utf-8") as f:
        for num, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            where = "%s:%d" % (path, num)
            try:
                if line.startswith("task "):
                    m = re.match(r'task\s+(\S+)\s+"([^"]+)"\s+(\S+)\s+(\d+)$', line)
                    if not m:
                        raise ValueError('expected: task PROGRAM[,PROGRAM] "NAME" ENTRY BYTES')
                    b.tasks.append((m.group(1).split(","), m.group(2), m.group(3), int(m.group(4)), where))
                    continue
                words = line.split()
                key = words[0]
                if key == "limit_percent" and len(words) == 2:
                    b.limit_percent = int(words[1])
                elif key == "external_cost" and len(words) == 2:
                    b.external_cost = int(words[1])
                elif key == "switch_frame" and len(words) == 2:
                    b.switch_frame = int(words[1])
                elif key == "external" and len(words) >= 3:
                    for name in words[1:-1]:
                        b.externals[name] = int(words[-1])
                elif key == "edge" and len(words) >= 4 and words[2] == "->":
                    b.edges.append((words[1], words[3:], where))
                elif key == "bound" and len(words) >= 4:
                    b.bounds[words[1]] = (int(words[2]), " ".join(words[3:]), where)
                elif key == "bound":
                    raise ValueError("a bound needs bytes and a reason: bound FUNC BYTES REASON...")
                else:
                    raise ValueError("unknown line")
            except ValueError as e:
                raise SystemExit("%s: %s: %s" % (where, e, raw.strip()))
    return b


# ---------------------------------------------------------------- compiler output

_CI_NODE = re.compile(r'node:\s*\{\s*title:\s*"((?:[^"\\]|\\.)*)"\s*label:\s*"((?:[^"\\]|\\.)*)"([^}]*)\}')
_CI_EDGE = re.compile(r'edge:\s*\{\s*sourcename:\s*"((?:[^"\\]|\\.)*)"\s*targetname:\s*"((?:[^"\\]|\\.)*)"')
_SU_LINE = re.compile(r"^(.*?):(\d+):(\d+):(.*)\t(\d+)\t(\S+)$")
_BYTES = re.compile(r"^(\d+) bytes \(([^)]*)\)$")


def short_name(signature):
    """'static void ns::S::f(int) const [clone .isra.0]' -> 'ns::S::f'."""
    s = re.sub(r"\s*\[clone [^\]]*\]", "", signature).strip()
    s = re.sub(r"\s*(const|volatile|noexcept|&&|&)\s*$", "", s)
    if not s.endswith(")"):
        return s
    depth = 0
    for i in range(len(s) - 1, -1, -1):
        if s[i] == ")":
            depth += 1
        elif s[i] == "(":
            depth -= 1
            if depth == 0:
                s = s[:i]
                break
    # The name is the last word outside template brackets.
    depth, start = 0, 0
    for i, ch in enumerate(s):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == " " and depth == 0 and not s[i + 1:].startswith("operator") and \
                not s[max(0, i - 8):i].endswith("operator"):
            start = i + 1
    return s[start:].lstrip("*&")


_MANGLED_PLAIN = re.compile(r"^_ZL?(\d+)([A-Za-z_]\w*)")


def fallback_name(title):
    """Name from the symbol when the compiler's label is unusable: C names as
    they are, plain C++ functions from their mangled name."""
    sym = title.split(":")[-1]
    m = _MANGLED_PLAIN.match(sym)
    if m and len(m.group(2)) >= int(m.group(1)):
        return m.group(2)[:int(m.group(1))]
    return sym


def name_of(signature, title):
    name = short_name(signature)
    return name if re.match(r"^[A-Za-z_~][\w:~<>,\[\] *&]*$", name or "") else fallback_name(title)


class Func:
    def __init__(self, title):
        self.title = title
        self.signature = title
        self.location = ""
        self.frame = None       # own bytes; None = external (no .su)
        self.qualifier = ""
        self.calls = set()
        self.name = fallback_name(title)

    @property
    def defined(self):
        return self.frame is not None

    @property
    def dynamic(self):
        return "dynamic" in self.qualifier and "bounded" not in self.qualifier

    def describe(self):
        return "%s (%s)" % (self.name, self.location) if self.location else self.name


def read_su(path):
    frames = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = _SU_LINE.match(line.rstrip("\n"))
            if m:
                frames[(m.group(1), m.group(2), m.group(3), m.group(4))] = (int(m.group(5)), m.group(6))
    return frames


def read_ci(path, funcs):
    text = open(path, encoding="utf-8", errors="replace").read()
    su_path = path[:-3] + ".su"
    frames = read_su(su_path) if os.path.exists(su_path) else {}
    for m in _CI_NODE.finditer(text):
        title, label, rest = m.group(1), m.group(2), m.group(3)
        lines = label.split("\\n")
        f = funcs.get(title)
        if f is None:
            f = funcs[title] = Func(title)
            f.signature = lines[0]
            f.name = name_of(lines[0], title)
        if "ellipse" in rest or len(lines) < 3:
            continue  # declared here, defined elsewhere or nowhere in the firmware
        bm = _BYTES.match(lines[2])
        loc = lines[1].rsplit(":", 2)
        su = frames.get((loc[0], loc[1], loc[2], lines[0])) if len(loc) == 3 else None
        frame, qual = (su if su else (int(bm.group(1)), bm.group(2)) if bm else (0, "unknown"))
        if f.defined and f.frame >= frame:
            continue  # the same inline function from another unit
        f.signature, f.name, f.location = lines[0], name_of(lines[0], title), lines[1]
        f.frame, f.qualifier = frame, qual
    for m in _CI_EDGE.finditer(text):
        src, dst = m.group(1), m.group(2)
        funcs.setdefault(src, Func(src)).calls.add(dst)
        funcs.setdefault(dst, Func(dst))


def archive_members(ar, archive):
    out = subprocess.run([ar, "t", archive], check=True, capture_output=True, text=True).stdout
    return set(out.split())


def collect_ci(objdir, members):
    found = []
    for root, _dirs, files in os.walk(objdir):
        for fn in files:
            if not fn.endswith(".ci"):
                continue
            stem = fn[:-3]
            # Skip what a removed source left behind: its object is no longer archived.
            if members is not None and not any(stem + ext in members for ext in (".obj", ".o")):
                continue
            found.append(os.path.join(root, fn))
    return sorted(found)


# ---------------------------------------------------------------- analysis

class Program:
    def __init__(self, name, cis):
        self.name = name
        self.funcs = {}
        for ci in cis:
            read_ci(ci, self.funcs)
        self.by_name = {}
        for f in self.funcs.values():
            if f.title == INDIRECT:
                continue
            keys = {f.name, f.title, f.title.split(":")[-1]}
            if f.location:
                base = os.path.basename(f.location.rsplit(":", 2)[0])
                keys.add("%s@%s" % (f.name, base))
            for k in keys:
                self.by_name.setdefault(k, set()).add(f.title)

    def resolve(self, name):
        """Titles for a table name: defined functions first, then externals."""
        titles = self.by_name.get(name, set())
        defined = {t for t in titles if self.funcs[t].defined}
        if defined:
            # Compiler clones (.isra, .constprop, .part) share the name; prefer the original.
            plain = {t for t in defined if "." not in t.split(":")[-1]}
            return plain or defined
        return titles


class Analysis:
    def __init__(self, budget, programs, allow_missing):
        self.b = budget
        self.programs = programs
        self.allow_missing = allow_missing
        self.errors = []
        self.notes = []
        self.rows = []

    def problem(self, text, missing=False):
        (self.notes if missing and self.allow_missing else self.errors).append(text)

    def run(self):
        extra = {p.name: {} for p in self.programs}   # program -> title -> set(titles)
        bounds = {p.name: {} for p in self.programs}  # program -> title -> bytes
        self._apply_table(extra, bounds)
        for p in self.programs:
            self._check_frames(p, bounds[p.name])
            self._check_recursion(p, extra[p.name], bounds[p.name])
        for progs, task, entry, stack, where in self.b.tasks:
            for pname in progs:
                p = next((q for q in self.programs if q.name == pname), None)
                if p is None:
                    self.problem("%s: task \"%s\": program %s is not analysed" % (where, task, pname), True)
                    continue
                titles = p.resolve(entry)
                titles = {t for t in titles if p.funcs[t].defined}
                if len(titles) != 1:
                    what = "not found" if not titles else "ambiguous (%s); write NAME@file" % ", ".join(sorted(titles))
                    self.problem("%s: %s task \"%s\": entry %s %s" % (where, pname, task, entry, what), not titles)
                    continue
                self._task(p, task, titles.pop(), stack, extra[p.name], bounds[p.name])

    def _apply_table(self, extra, bounds):
        for name, (nbytes, _reason, where) in self.b.bounds.items():
            hit = False
            for p in self.programs:
                for t in p.resolve(name):
                    bounds[p.name][t] = nbytes
                    hit = True
            if not hit:
                self.problem("%s: bound %s: no such function in the build" % (where, name), True)
        for src, targets, where in self.b.edges:
            src_hit = False
            tgt_hit = {t: t in (EXTERNAL, NONE) or any(p.resolve(t) for p in self.programs) for t in targets}
            for p in self.programs:
                srcs = p.resolve(src)
                if not srcs:
                    continue
                src_hit = True
                for t in targets:
                    if t == NONE:
                        dst = set()
                    elif t == EXTERNAL:
                        dst = {"%s<%s>" % (EXTERNAL, src)}
                        p.funcs.setdefault(next(iter(dst)), Func(next(iter(dst))))
                    else:
                        dst = {d for d in p.resolve(t) if p.funcs[d].defined} or p.resolve(t)
                        if not dst:
                            continue  # that callee belongs to another program
                    # The source's indirect calls count as resolved in this program.
                    for s in srcs:
                        extra[p.name].setdefault(s, set()).update(dst)
            if not src_hit:
                # Nothing calls it: the edge has no effect. A firmware function named
                # wrongly here leaves its indirect call open, which fails on its own.
                self.notes.append("%s: edge from %s: not called in the build" % (where, src))
            for t, hit in tgt_hit.items():
                if not hit:
                    self.problem("%s: edge %s -> %s: no such function in the build" % (where, src, t), True)

    def _callees(self, p, title, extra, bounds):
        if title in bounds:
            return set()
        return (p.funcs[title].calls | extra.get(title, set())) - {INDIRECT}

    def _check_frames(self, p, bounds):
        for f in sorted(p.funcs.values(), key=lambda x: x.title):
            if f.defined and f.dynamic and f.title not in bounds:
                text = "dynamic frame (variable-length array or alloca) in %s, not bounded in the table" % f.describe()
                if text not in self.errors:
                    self.errors.append(text)

    def _check_recursion(self, p, extra, bounds):
        # Tarjan's strongly connected components, iteratively.
        index, low, on, stack, out = {}, {}, set(), [], []
        counter = [0]
        for root in sorted(p.funcs):
            if root in index:
                continue
            work = [(root, iter(sorted(self._callees(p, root, extra, bounds))))]
            index[root] = low[root] = counter[0]
            counter[0] += 1
            stack.append(root)
            on.add(root)
            while work:
                node, it = work[-1]
                advanced = False
                for nxt in it:
                    if nxt not in p.funcs:
                        continue
                    if nxt not in index:
                        index[nxt] = low[nxt] = counter[0]
                        counter[0] += 1
                        stack.append(nxt)
                        on.add(nxt)
                        work.append((nxt, iter(sorted(self._callees(p, nxt, extra, bounds)))))
                        advanced = True
                        break
                    if nxt in on:
                        low[node] = min(low[node], index[nxt])
                if advanced:
                    continue
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    comp = []
                    while True:
                        w = stack.pop()
                        on.discard(w)
                        comp.append(w)
                        if w == node:
                            break
                    if len(comp) > 1 or node in self._callees(p, node, extra, bounds):
                        out.append(sorted(comp))
        for comp in out:
            names = ", ".join(p.funcs[t].describe() for t in comp)
            text = "recursion, not bounded in the table: %s" % names
            if text not in self.errors:
                self.errors.append(text)

    def _cost_external(self, title, p):
        f = p.funcs[title]
        for key in (f.name, f.title):
            if key in self.b.externals:
                return self.b.externals[key]
        return self.b.external_cost

    def _task(self, p, task, entry, stack, extra, bounds):
        memo = {}
        active = set()
        unresolved = set()
        unbounded = []

        def worst(title):
            if title in memo:
                return memo[title]
            if title in active:
                unbounded.append(title)  # recursion: reported on its own
                return 0, []
            f = p.funcs[title]
            if title in bounds:
                res = (bounds[title], ["%s[bound %d]" % (f.name, bounds[title])])
                memo[title] = res
                return res
            active.add(title)
            if f.defined:
                own = f.frame
                label = "%s(%d)" % (f.name, own)
                if INDIRECT in f.calls and title not in extra:
                    unresolved.add(title)
                if f.dynamic:
                    unbounded.append(title)
            else:
                own = self._cost_external(title, p)
                label = "%s[ext %d]" % (f.name, own)
            best, best_path = 0, []
            for c in sorted(self._callees(p, title, extra, bounds)):
                if c not in p.funcs:
                    continue
                depth, path = worst(c)
                if depth > best:
                    best, best_path = depth, path
            active.discard(title)
            res = (own + best, [label] + best_path)
            memo[title] = res
            return res

        depth, path = worst(entry)
        total = depth + self.b.switch_frame
        limit = stack * self.b.limit_percent // 100
        status = "ok" if total <= limit else "OVER %d%%" % self.b.limit_percent
        if unbounded or unresolved:
            status = "UNBOUNDED" if total <= limit else status + ", UNBOUNDED"
        if total > limit:
            self.errors.append("%s task \"%s\": worst case %d bytes exceeds %d%% of its %d-byte stack (%d)"
                               % (p.name, task, total, self.b.limit_percent, stack, limit))
        for t in sorted(unresolved):
            self.errors.append("%s task \"%s\": indirect call in %s has no callee in the table"
                               % (p.name, task, p.funcs[t].describe()))
        self.rows.append((p.name, task, p.funcs[entry].name, total, stack, status, path))


def sizes(size_tool, programs, libs):
    """Berkeley totals per program over its libraries' archives."""
    rows = []
    for pname, lnames in programs:
        archives = [libs[l][1] for l in lnames if libs.get(l) and libs[l][1]]
        if not archives:
            rows.append((pname, None, lnames))
            continue
        out = subprocess.run([size_tool, "-t"] + archives, check=True, capture_output=True, text=True).stdout
        total = None
        for line in out.splitlines():
            if line.rstrip().endswith("(TOTALS)"):
                parts = line.split()
                total = (int(parts[0]), int(parts[1]), int(parts[2]))
        rows.append((pname, total or (0, 0, 0), lnames))
    return rows


def render(budget, analysis, size_rows):
    out = []
    out.append("Stack per own task: worst case over the call graph + %d-byte switch frame, limit %d%% of the stack;"
               % (budget.switch_frame, budget.limit_percent))
    out.append("a callee outside the firmware counts %d bytes unless the table says otherwise." % budget.external_cost)
    out.append("%-9s %-24s %-34s %7s %7s %5s  %s" % ("program", "task", "entry", "worst", "stack", "use", "status"))
    for prog, task, entry, total, stack, status, path in analysis.rows:
        out.append("%-9s %-24s %-34s %7d %7d %4d%%  %s" % (prog, task, entry, total, stack, 100 * total // stack, status))
        out.append("          path: " + " > ".join(path))
    if budget.bounds:
        out.append("Bounded by the table:")
        for name, (nbytes, reason, _where) in sorted(budget.bounds.items()):
            out.append("  %s: %d bytes: %s" % (name, nbytes, reason))
    if size_rows:
        out.append("Size per program (Berkeley totals of the archived objects, before linking):")
        out.append("%-9s %9s %9s %9s  %s" % ("program", "text", "data", "bss", "libraries"))
        for prog, total, lnames in size_rows:
            if total is None:
                out.append("%-9s %9s %9s %9s  %s" % (prog, "-", "-", "-", "no archive built"))
            else:
                out.append("%-9s %9d %9d %9d  %s" % (prog, total[0], total[1], total[2], " + ".join(lnames)))
    for n in analysis.notes:
        out.append("note: " + n)
    for e in analysis.errors:
        out.append("FAIL: " + e)
    out.append("stack report: %s" % ("FAILED (%d)" % len(analysis.errors) if analysis.errors else "ok"))
    return "\n".join(out) + "\n"


def run(args):
    budget = parse_budget(args.budget)
    libs = {}
    for spec in args.lib:
        name, _, paths = spec.partition("=")
        objdir, _, archive = paths.partition(",")
        libs[name] = (objdir, archive or None)
    programs_spec = []
    for spec in args.program:
        name, _, lnames = spec.partition("=")
        programs_spec.append((name, [l for l in lnames.split(",") if l]))
    programs = []
    for pname, lnames in programs_spec:
        cis = []
        for l in lnames:
            if l not in libs:
                continue  # a library with no sources yet
            objdir, archive = libs[l]
            members = archive_members(args.ar, archive) if archive and args.ar else None
            cis += collect_ci(objdir, members)
        programs.append(Program(pname, cis))
    analysis = Analysis(budget, programs, args.allow_missing)
    analysis.run()
    size_rows = sizes(args.size, programs_spec, libs) if args.size else []
    text = render(budget, analysis, size_rows)
    sys.stdout.write(text)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)
    return 1 if analysis.errors else 0


# ---------------------------------------------------------------- self-test

_SELFTEST_SRC = {
    "lib.cpp": r'''
#include <string.h>
extern void platform_call(int);
typedef void (*cb_t)(int);
static cb_t s_cb;
void set_cb(cb_t cb) { s_cb = cb; }
__attribute__((noinline)) void leaf(int x) { volatile char big[300]; big[x & 255] = 1; platform_call(big[0]); }
__attribute__((noinline)) void on_event(int x) { volatile char b[96]; b[x & 63] = 2; }
__attribute__((noinline)) int fact(int n) { volatile int k = n; return k <= 1 ? 1 : k * fact(k - 1); }
__attribute__((noinline)) int vla(int n) { volatile char buf[n]; buf[0] = 0; return buf[n - 1]; }
__attribute__((noinline)) int tamed(int n) { volatile char buf[n]; buf[0] = 1; return buf[n - 1]; }
void task_ok(void*) { volatile char local[100]; leaf(local[3]); s_cb(local[1]); }
void task_deep(void*) { volatile char local[700]; leaf(local[3]); }
void task_rec(void*) { volatile char local[8]; local[0] = (char)fact(local[1]); }
void task_vla(void*) { volatile char local[8]; local[0] = (char)vla(local[1]); local[1] = (char)tamed(8); }
void task_blind(void*) { volatile char local[8]; s_cb(local[1]); }
''',
}

_SELFTEST_BUDGET = '''
limit_percent 75
external_cost 200
switch_frame 0
external platform_call 50
task demo "ok_task" task_ok 1024
task demo "deep_task" task_deep 1024
task demo "rec_task" task_rec 1024
task demo "vla_task" task_vla 1024
task demo "blind_task" task_blind 1024
edge task_ok -> on_event
bound tamed 64 called with 8 at most
'''


def selftest(cxx):
    tmp = tempfile.mkdtemp(prefix="stack_report_")
    try:
        for name, text in _SELFTEST_SRC.items():
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
            subprocess.run([cxx, "-mcpu=cortex-r5", "-mfloat-abi=hard", "-mfpu=vfpv3-d16", "-Os", "-fno-inline",
                            "-fstack-usage", "-fcallgraph-info=su", "-fno-exceptions", "-fno-rtti", "-c",
                            name, "-o", name + ".obj"], cwd=tmp, check=True)
        with open(os.path.join(tmp, "budget.txt"), "w") as f:
            f.write(_SELFTEST_BUDGET)
        budget = parse_budget(os.path.join(tmp, "budget.txt"))
        prog = Program("demo", collect_ci(tmp, None))
        an = Analysis(budget, [prog], False)
        an.run()
        print("selftest: report on the example (the failures below are expected):")
        sys.stdout.write(render(budget, an, []))
        f = {fn.name: fn for fn in prog.funcs.values()}
        rows = {r[1]: r for r in an.rows}
        checks = [
            ("ok_task counts the frames of task_ok, leaf, platform_call via leaf, or on_event via the table",
             rows["ok_task"][3] == f["task_ok"].frame + max(f["leaf"].frame + 50, f["on_event"].frame)
             and rows["ok_task"][5] == "ok"),
            ("deep_task is over 75%", rows["deep_task"][5].startswith("OVER")),
            ("tasks reaching recursion, a VLA or an open indirect call are unbounded",
             all(rows[t][5] == "UNBOUNDED" for t in ("rec_task", "vla_task", "blind_task"))),
            ("recursion of fact is flagged", any("recursion" in e and "fact" in e for e in an.errors)),
            ("the VLA frame of vla is flagged", any("dynamic frame" in e and "in vla (" in e for e in an.errors)),
            ("the bounded VLA of tamed is accepted", not any("tamed" in e for e in an.errors)),
            ("an indirect call with no table edge is flagged",
             any("blind_task" in e and "indirect call in task_blind" in e for e in an.errors)),
            ("the table edge resolves task_ok's indirect call", not any("indirect call in task_ok" in e for e in an.errors)),
        ]
        bad = [name for name, ok in checks if not ok]
        for name, ok in checks:
            print("%s: %s" % ("ok  " if ok else "FAIL", name))
        print("selftest: %s" % ("FAILED" if bad else "ok"))
        return 1 if bad else 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--budget")
    ap.add_argument("--lib", action="append", default=[], help="NAME=OBJDIR[,ARCHIVE]")
    ap.add_argument("--program", action="append", default=[], help="NAME=LIB[,LIB...]")
    ap.add_argument("--size", help="arm-none-eabi-size, for the size table")
    ap.add_argument("--ar", help="arm-none-eabi-ar, to skip stale outputs of removed sources")
    ap.add_argument("--out", help="also write the report here")
    ap.add_argument("--allow-missing", action="store_true",
                    help="names not (yet) in the build are notes, not failures")
    ap.add_argument("--selftest", action="store_true", help="check the analysis on a small compiled example")
    ap.add_argument("--cxx", default="arm-none-eabi-g++")
    args = ap.parse_args()
    if args.selftest:
        return selftest(args.cxx)
    if not args.budget or not args.program:
        ap.error("--budget and --program are needed")
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
