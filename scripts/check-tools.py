#!/usr/bin/env python3
"""Checks that every program the tests, benchmarks and scripts start comes from
a Debian package the project installs.

A program is accepted when it is built by the project itself, or when the file
that the system's PATH (/usr/sbin:/usr/bin:/sbin:/bin) finds for it belongs to
a package that scripts/packages.txt lists, to one those packages depend on
(Depends and Pre-Depends, followed to the end), or to an Essential or
required package. `sudo` is the one exception: the set-up itself needs it.
Every listed package must also be installed, in a version that a configured
archive offers or an older one (a package installed by hand from elsewhere
would hide a missing one). With CI=true a package installed from elsewhere is a
fault (there scripts/setup.sh first puts the archive's version in its place,
from --replacements); elsewhere it is a warning.

Where programs are found (the patterns, nothing else):
  Python      subprocess.run/Popen/call/check_call/check_output and popen()
              with a literal first word (a list, or a command string with
              shell=True); shutil.which("name")
  JavaScript  spawn/spawnSync/execFile/execFileSync/fork with a literal
  TypeScript  program; exec/execSync with a literal command line
  C++         system(), popen(), sh() with a literal command line (or a
              variable set to one in the same file), posix_spawnp/execvp/
              execlp with a literal program (Linux files only)
  shell       the first word of every simple command in *.sh files
  CMake       add_test COMMAND and add_custom_command/target COMMAND with a
              literal program; find_program names
  anywhere    literal absolute paths under a bin or sbin folder, and literal
              paths of executable files under /usr/lib or /usr/libexec

usage: check-tools.py [--root DIR] [--packages FILE] [--skip-archive] [--replacements]
Exit 0 when everything is accepted, 1 with one sentence per fault.
"""
import argparse
import ast
import os
import re
import shlex
import subprocess
import sys

SYSTEM_PATH = ["/usr/sbin", "/usr/bin", "/sbin", "/bin"]
BOOTSTRAP = {"sudo"}
SKIP_DIRS = {".git", "build", "node_modules", "third_party", "__pycache__"}
# The checker's own fixtures call missing programs on purpose.
SKIP_PATHS = {os.path.join("scripts", "check-tools")}

SHELL_WORDS = {
    # keywords
    "if", "then", "else", "elif", "fi", "for", "in", "do", "done", "while", "until", "case", "esac", "function",
    "select", "time", "!", "{", "}", "[[", "]]", "((", "))",
    # builtins
    ".", ":", "[", "alias", "bg", "break", "builtin", "cd", "command", "continue", "declare", "dirs", "disown",
    "echo", "enable", "eval", "exec", "exit", "export", "false", "fg", "getopts", "hash", "help", "history", "jobs",
    "kill", "let", "local", "logout", "mapfile", "popd", "printf", "pushd", "pwd", "read", "readarray", "readonly",
    "return", "set", "shift", "shopt", "source", "suspend", "test", "times", "trap", "true", "type", "typeset",
    "ulimit", "umask", "unalias", "unset", "wait",
}
# Words after which the next word is the program that runs.
SHELL_PREFIXES = {"exec", "command", "time", "nohup", "sudo", "env", "xargs", "nice", "setsid", "taskset"}


class Use:
    def __init__(self, program, path, line, alternatives=()):
        self.program = program
        self.path = path
        self.line = line
        self.alternatives = tuple(alternatives)  # any one of them will do

    def where(self):
        return "%s:%d" % (self.path, self.line)


# ---- finding the programs ----------------------------------------------------

ABS_PROGRAM = re.compile(r"^/(?:usr/(?:local/)?)?s?bin/[A-Za-z0-9_.+-]+$")
ABS_LIBEXEC = re.compile(r"^/usr/(?:lib|libexec)/[A-Za-z0-9_./+-]+$")


def absolute_program(text):
    """A literal that names a program by its absolute path, or None."""
    if ABS_PROGRAM.match(text):
        return text
    if ABS_LIBEXEC.match(text) and os.path.isfile(text) and os.access(text, os.X_OK) and ".so" not in text:
        return text
    return None


def shell_functions(text):
    return set(re.findall(r"^\s*(?:function\s+)?([A-Za-z_][\w-]*)\s*\(\)", text, re.M))


def shell_programs(text, functions=()):
    """(program, line index) of every simple command's program in a shell text
    that is neither one of its own functions nor one of `functions`."""
    functions = shell_functions(text) | set(functions)
    return [(w, n) for w, n in _ShellLexer(text).commands() if w not in functions]


def sourced_functions(path, text):
    """The functions of the files that a shell script at `path` sources from
    its own folder: . "$(dirname "${BASH_SOURCE[0]}")/name.sh"."""
    names = set()
    for m in re.finditer(r'''^\s*(?:\.|source)\s+"\$\(dirname "\$\{BASH_SOURCE\[0\]\}"\)/([\w.-]+)"''', text, re.M):
        try:
            with open(os.path.join(os.path.dirname(path), m.group(1)), errors="replace") as f:
                names |= shell_functions(f.read())
        except OSError:
            pass
    return names


class _ShellLexer:
    """Just enough of the shell's grammar to find where commands start: quotes,
    $( ) and backquotes, here-documents, [[ ]], (( )), case patterns,
    redirections and assignments."""

    def __init__(self, text):
        self.t = text
        self.i = 0
        self.found = []

    def commands(self):
        self.sequence(None)
        return self.found

    def line(self):
        return self.t.count("\n", 0, self.i)

    def sequence(self, closer):
        """Commands up to `closer` (")" or "`") or the end."""
        t = self.t
        pending_heredocs = []
        in_case = []
        while self.i < len(t):
            c = t[self.i]
            if closer and t.startswith(closer, self.i):
                self.i += len(closer)
                return
            if t.startswith("((", self.i):  # arithmetic
                self.skip_balanced("((", "))")
                continue
            if c in " \t;&|(){}\n" or t.startswith("\\\n", self.i):
                if c == "\n" and pending_heredocs:
                    self.i += 1
                    for delim in pending_heredocs:
                        self.skip_heredoc(delim)
                    pending_heredocs = []
                    continue
                if t.startswith(";;", self.i) and in_case:
                    self.i += 2
                    self.case_pattern()
                    continue
                self.i += 2 if t.startswith("\\\n", self.i) else 1
                continue
            if c == "#":
                while self.i < len(t) and t[self.i] != "\n":
                    self.i += 1
                continue
            words = self.simple_command(closer, pending_heredocs)
            if words and words[0] == "case":
                in_case.append(True)
                self.case_pattern()
            elif words and words[0] == "esac" and in_case:
                in_case.pop()

    def case_pattern(self):
        """Skips a case pattern up to its ")" (or "esac")."""
        t = self.t
        while self.i < len(t) and t[self.i] in " \t\n":
            self.i += 1
        if t.startswith("esac", self.i):
            return
        while self.i < len(t) and t[self.i] != ")":
            self.i += 1
        self.i += 1

    def skip_heredoc(self, delim):
        t = self.t
        while self.i < len(t):
            end = t.find("\n", self.i)
            end = len(t) if end < 0 else end
            line = t[self.i:end]
            self.i = end + 1
            if line.strip() == delim:
                return

    def word(self, closer):
        """One word: (text without quotes, whether it holds an expansion)."""
        t = self.t
        out, dynamic = [], False
        while self.i < len(t):
            c = t[self.i]
            if closer and t.startswith(closer, self.i):
                break
            if c == "(" and out and out[-1] == "=":  # an array's elements
                self.skip_balanced("(", ")")
                dynamic = True
                continue
            if c in " \t\n;&|(){}<>":
                break
            if c == "\\":
                out.append(t[self.i + 1:self.i + 2])
                self.i += 2
            elif c == "'":
                end = t.find("'", self.i + 1)
                end = len(t) if end < 0 else end
                out.append(t[self.i + 1:end])
                self.i = end + 1
            elif c == '"':
                self.i += 1
                while self.i < len(t) and t[self.i] != '"':
                    if t[self.i] == "\\":
                        out.append(t[self.i + 1:self.i + 2])
                        self.i += 2
                    elif t.startswith("$(", self.i) and not t.startswith("$((", self.i):
                        dynamic = True
                        self.i += 2
                        self.sequence(")")
                    elif t[self.i] == "`":
                        dynamic = True
                        self.i += 1
                        self.sequence("`")
                    else:
                        if t[self.i] == "$":
                            dynamic = True
                        out.append(t[self.i])
                        self.i += 1
                self.i += 1
            elif t.startswith("$((", self.i):
                dynamic = True
                self.skip_balanced("$((", "))")
            elif t.startswith("$(", self.i):
                dynamic = True
                self.i += 2
                self.sequence(")")
            elif t.startswith("${", self.i):
                dynamic = True
                self.skip_balanced("${", "}")
            elif c == "`":
                dynamic = True
                self.i += 1
                self.sequence("`")
            else:
                if c == "$":
                    dynamic = True
                out.append(c)
                self.i += 1
        return "".join(out), dynamic

    def skip_balanced(self, opener, closer):
        t = self.t
        depth = 0
        while self.i < len(t):
            if t.startswith(opener, self.i):
                depth += 1
                self.i += len(opener)
            elif t.startswith(closer, self.i):
                depth -= 1
                self.i += len(closer)
                if depth == 0:
                    return
            else:
                self.i += 1

    def simple_command(self, closer, heredocs):
        """Reads one simple command; records its program; returns its words."""
        t = self.t
        words = []
        line = self.line()
        program_seen = False
        expect_program = True
        skip_until = None
        while self.i < len(t):
            c = t[self.i]
            if closer and t.startswith(closer, self.i):
                break
            if c in " \t":
                self.i += 1
                continue
            if t.startswith("\\\n", self.i):
                self.i += 2
                continue
            if t.startswith("((", self.i) and skip_until is None:  # arithmetic
                self.skip_balanced("((", "))")
                words.append("((")
                continue
            if skip_until is None and (c in "\n;&|" or (c in "(){}" and not words)):
                break
            if skip_until is None and c in ")" and words:
                break
            if skip_until is not None and c == "\n":
                self.i += 1
                continue
            m = re.match(r"\d*(<<<|<<-?|>>|<&|>&|&>>|&>|<>|>\||<|>)", t[self.i:])
            if m and skip_until is None and (c in "<>&" or c.isdigit()):
                op = m.group(1)
                if op in ("<<", "<<-"):
                    self.i += len(m.group(0))
                    while self.i < len(t) and t[self.i] in " \t":
                        self.i += 1
                    delim, _ = self.word(closer)
                    heredocs.append(delim)
                    continue
                if not (c.isdigit() and not re.match(r"\d+[<>]", t[self.i:])):
                    self.i += len(m.group(0))
                    while self.i < len(t) and t[self.i] in " \t":
                        self.i += 1
                    if self.i < len(t) and t[self.i] not in "\n;&|":
                        self.word(closer)
                    continue
            w, dynamic = self.word(closer)
            if not w and not dynamic:
                if self.i < len(t) and t[self.i] in "()":
                    self.i += 1
                    continue
                self.i += 1
                continue
            words.append(w)
            if skip_until is not None:
                if w == skip_until:
                    skip_until = None
                continue
            if w == "[[":
                skip_until = "]]"
                expect_program = False
                continue
            if not expect_program or program_seen:
                continue
            if re.match(r"^[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=", w):  # an assignment before the program
                if t[self.i:self.i + 1] == "(":
                    self.skip_balanced("(", ")")
                continue
            if w in ("then", "do", "else", "elif", "if", "while", "until", "!", "time", "{", "}"):
                words.pop()
                continue
            if w in SHELL_PREFIXES:
                if w == "sudo":
                    self.found.append((w, line))
                self.prefix = w
                words.pop()
                # options of the prefix (command -v, env VAR=..., taskset MASK)
                while True:
                    save = self.i
                    while self.i < len(t) and t[self.i] in " \t":
                        self.i += 1
                    nxt, _ = self.word(closer)
                    if nxt.startswith("-") or (w == "env" and "=" in nxt) or (w == "taskset" and re.match(r"^[0-9,a-fx-]+$", nxt)):
                        continue
                    self.i = save
                    break
                continue
            if dynamic or w in SHELL_WORDS or w.endswith(")"):
                program_seen = True
                continue
            program_seen = True
            if re.match(r"^[A-Za-z0-9_./+-]+$", w):
                self.found.append((w, line))
        return words


# Folders whose C++ runs as part of the tests (the programs' own sources do not).
TEST_SIDE = {"tests", "e2e", "bench", "testsupport", "tools"}

SPAWN_SUBPROCESS = {"run", "Popen", "call", "check_call", "check_output", "getoutput", "getstatusoutput"}
SPAWN_NAMES = {"Popen", "popen", "check_output", "check_call"}  # imported by name (xdisplay.popen among them)
SPAWN_OS = {"system", "popen", "execvp", "execlp", "spawnlp", "spawnvp", "posix_spawnp"}


def _spawner(f):
    """Whether a called function starts a program: subprocess.X, os.X, or one
    of the names imported from them (or xdisplay's popen)."""
    if isinstance(f, ast.Name):
        return f.id in SPAWN_NAMES
    if isinstance(f, ast.Attribute) and isinstance(f.value, ast.Name):
        if f.value.id == "subprocess":
            return f.attr in SPAWN_SUBPROCESS
        if f.value.id == "os":
            return f.attr in SPAWN_OS
        if f.value.id == "xdisplay":
            return f.attr == "popen"
    return False


def python_uses(path, text):
    uses = []
    try:
        tree = ast.parse(text)
    except SyntaxError:
        return uses
    for node in ast.walk(tree):
        if isinstance(node, ast.Constant) and isinstance(node.value, str):
            p = absolute_program(node.value)
            if p:
                uses.append(Use(p, path, node.lineno))
        if not isinstance(node, ast.Call):
            continue
        f = node.func
        name = f.attr if isinstance(f, ast.Attribute) else f.id if isinstance(f, ast.Name) else None
        if name == "which" and node.args and isinstance(node.args[0], ast.Constant) and isinstance(node.args[0].value, str):
            uses.append(Use(node.args[0].value, path, node.lineno))
            continue
        if not _spawner(f):
            continue
        first = node.args[0] if node.args else next((k.value for k in node.keywords if k.arg == "args"), None)
        while isinstance(first, ast.BinOp) and isinstance(first.op, ast.Add):
            first = first.left
        shell = any(k.arg == "shell" and isinstance(k.value, ast.Constant) and k.value.value for k in node.keywords) \
            or (isinstance(f, ast.Attribute) and f.attr in ("system", "popen", "getoutput", "getstatusoutput"))
        if isinstance(first, (ast.List, ast.Tuple)) and first.elts:
            head = first.elts[0]
            if isinstance(head, ast.Constant) and isinstance(head.value, str) and not head.value.startswith("/"):
                uses.append(Use(head.value, path, node.lineno))
        elif isinstance(first, ast.Constant) and isinstance(first.value, str):
            if shell:
                uses.extend(Use(w, path, node.lineno) for w, _ in shell_programs(first.value))
            elif not first.value.startswith("/"):
                uses.append(Use(first.value, path, node.lineno))
    return uses


def _line_of(text, pos):
    return text.count("\n", 0, pos) + 1


JS_STRING = r"""(?:'((?:[^'\\\n]|\\.)*)'|"((?:[^"\\\n]|\\.)*)"|`([^`$]*)`)"""
JS_SPAWN = re.compile(r"\b(spawn|spawnSync|execFile|execFileSync|fork|execSync|exec)\s*\(\s*" + JS_STRING)
JS_LITERAL = re.compile(JS_STRING)


def js_uses(path, text):
    uses = []
    for m in JS_SPAWN.finditer(text):
        value = next(g for g in m.groups()[1:] if g is not None)
        line = _line_of(text, m.start())
        if m.group(1) in ("exec", "execSync"):
            uses.extend(Use(w, path, line) for w, _ in shell_programs(value))
        elif not value.startswith("/"):
            uses.append(Use(value, path, line))
    for m in JS_LITERAL.finditer(text):
        value = next((g for g in m.groups() if g is not None), "")
        p = absolute_program(value)
        if p:
            uses.append(Use(p, path, _line_of(text, m.start())))
    return uses


C_STRINGS = r"""((?:"(?:[^"\\\n]|\\.)*"\s*)+)"""
C_SHELL = re.compile(r"(?:\bstd::|::|\b)(system|popen|sh)\s*\(\s*(?:" + C_STRINGS + r"|([A-Za-z_]\w*)\s*[,)])")
C_SPAWN = re.compile(r"\b(posix_spawnp\s*\([^,]*,|execvp\s*\(|execlp\s*\()\s*" + C_STRINGS)


def _c_text(literals):
    return "".join(bytes(s, "utf-8").decode("unicode_escape") for s in re.findall(r'"((?:[^"\\\n]|\\.)*)"', literals))


def cpp_uses(path, text):
    uses = []
    for m in C_SHELL.finditer(text):
        line = _line_of(text, m.start())
        literal = m.group(2)
        if literal is None:
            d = re.search(r"\b" + re.escape(m.group(3)) + r"\s*(?:\[\s*\])?\s*=\s*" + C_STRINGS, text)
            if not d:
                continue
            literal = d.group(1)
        uses.extend(Use(w, path, line) for w, _ in shell_programs(_c_text(literal)))
    for m in C_SPAWN.finditer(text):
        prog = _c_text(m.group(2))
        uses.append(Use(prog, path, _line_of(text, m.start())))
    for m in re.finditer(r'"((?:[^"\\\n]|\\.)*)"', text):
        p = absolute_program(m.group(1))
        if p:
            uses.append(Use(p, path, _line_of(text, m.start())))
    return uses


def shell_uses(path, text, functions=()):
    uses = [Use(w, path, n + 1) for w, n in shell_programs(text, functions)]
    for m in re.finditer(r"""(?<![\w$.-])(/[A-Za-z0-9_./+-]+)""", text):
        p = absolute_program(m.group(1))
        if p:
            uses.append(Use(p, path, _line_of(text, m.start())))
    return uses


def cmake_uses(path, text):
    uses = []
    for m in re.finditer(r"\bfind_program\s*\(\s*\w+\s+(?:NAMES\s+)?([^)]*)\)", text):
        names = [n for n in m.group(1).split() if re.match(r"^[A-Za-z0-9_.+-]+$", n) and n.upper() != n]
        if names:
            uses.append(Use(names[0], path, _line_of(text, m.start()), alternatives=names))
    for m in re.finditer(r"\bCOMMAND\s+(\S+)", text):
        word = m.group(1).strip('"')
        if re.match(r"^[A-Za-z][A-Za-z0-9_.+-]*$", word) and word.upper() != word:
            uses.append(Use(word, path, _line_of(text, m.start())))
    return uses


def project_programs(root):
    """The names of the programs the project's CMake files build."""
    names = set()
    for path in walk(root, (".txt", ".cmake")):
        with open(path, errors="replace") as f:
            text = f.read()
        for m in re.finditer(r"\badd_executable\s*\(\s*([A-Za-z0-9_.+${}-]+)", text):
            names.add(m.group(1))
        # kx_test/kx_fuzz wrappers name their programs too.
        for m in re.finditer(r"\bkx_(?:test|fuzz)\s*\(\s*([A-Za-z0-9_.+-]+)", text):
            names.add(m.group(1))
    return names


def walk(root, suffixes):
    for d, subdirs, files in os.walk(root):
        rel = os.path.relpath(d, root)
        subdirs[:] = sorted(s for s in subdirs if s not in SKIP_DIRS and os.path.normpath(os.path.join(rel, s)) not in SKIP_PATHS)
        for f in sorted(files):
            if f.endswith(suffixes) or (suffixes == ("CMakeLists.txt",) and f == "CMakeLists.txt"):
                yield os.path.join(d, f)


def find_uses(root):
    uses = []
    kinds = [((".py",), python_uses), ((".mjs", ".ts", ".js", ".cjs"), js_uses), ((".cpp", ".hpp", ".h", ".cc"), cpp_uses),
             ((".sh",), shell_uses), ((".cmake", "CMakeLists.txt"), cmake_uses)]
    for suffixes, reader in kinds:
        for path in walk(root, suffixes):
            rel = os.path.relpath(path, root)
            base = os.path.basename(path)
            if reader is cpp_uses and (re.search(r"(_win32|_windows)(_test)?\.(cpp|hpp|h)$", base) or
                                       not TEST_SIDE.intersection(rel.split(os.sep)[:-1])):
                continue  # the programs' own code is checked by the tests that run it
            if reader is js_uses and (base.endswith(".d.ts") or "/src/" in "/" + rel.replace(os.sep, "/")):
                continue  # the page's own code runs in a browser
            with open(path, errors="replace") as f:
                text = f.read()
            if reader is shell_uses:
                uses.extend(shell_uses(rel, text, sourced_functions(path, text)))
            else:
                uses.extend(reader(rel, text))
    return uses


# ---- packages ----------------------------------------------------------------

def listed_packages(path):
    with open(path) as f:
        return [l.split("#", 1)[0].strip() for l in f if l.split("#", 1)[0].strip()]


def parse_installed(out):
    """{name: fields} of the installed packages in dpkg-query's output (the
    format installed_packages asks for)."""
    pkgs = {}
    for line in out.splitlines():
        f = line.split("\t")
        if len(f) < 8 or not f[1].endswith(" installed"):
            continue
        pkgs[f[0]] = {"version": f[2], "essential": f[3] == "yes", "priority": f[4], "provides": f[5],
                      "depends": f[6] + ("," if f[6] and f[7] else "") + f[7]}
    return pkgs


def installed_packages():
    """{name: fields} of every installed package (dpkg's own database)."""
    fmt = "${Package}\\t${Status}\\t${Version}\\t${Essential}\\t${Priority}\\t${Provides}\\t${Pre-Depends}\\t${Depends}\\n"
    out = subprocess.run(["dpkg-query", "-W", "-f=" + fmt], capture_output=True, text=True, check=True).stdout
    return parse_installed(out)


def _names(field):
    """Alternative groups of package names of a Depends-like field."""
    groups = []
    for group in field.split(","):
        alts = [re.sub(r"\s*\(.*?\)|\s*\[.*?\]|:\w+$", "", a.strip()).split(":")[0] for a in group.split("|")]
        alts = [a for a in alts if a]
        if alts:
            groups.append(alts)
    return groups


def allowed_packages(listed, pkgs):
    providers = {}
    for name, p in pkgs.items():
        for g in _names(p["provides"]):
            for v in g:
                providers.setdefault(v, set()).add(name)

    def real(name):
        found = ({name} if name in pkgs else set()) | providers.get(name, set())
        return found

    allowed = {n for n, p in pkgs.items() if p["essential"] or p["priority"] == "required"}
    todo = [n for l in listed for n in real(l)]
    seen = set()
    while todo:
        n = todo.pop()
        if n in seen:
            continue
        seen.add(n)
        for group in _names(pkgs[n]["depends"]):
            for alt in group:
                todo.extend(real(alt) - seen)
    return allowed | seen


def newer(a, b):
    return subprocess.run(["dpkg", "--compare-versions", a, "gt", b]).returncode == 0


def parse_policy(out):
    """{name: versions a configured archive offers} from `apt-cache policy`
    output (dpkg's own status file is no archive)."""
    offered, name, version = {}, None, None
    for line in out.splitlines():
        if line and not line[0].isspace() and line.endswith(":"):
            name = line[:-1]
            offered[name] = set()
            version = None
            continue
        m = re.match(r"^\s+(?:\*\*\* )?(\S+) (-?\d+)$", line)
        if m:
            version = m.group(1)
            continue
        m = re.match(r"^\s+-?\d+ (\S+)", line)
        if m and name and version and m.group(1) != "/var/lib/dpkg/status":
            offered[name].add(version)
    return offered


def offered_versions(names):
    if not names:
        return {}
    out = subprocess.run(["apt-cache", "policy"] + list(names), capture_output=True, text=True,
                         env=dict(os.environ, LC_ALL="C")).stdout
    return parse_policy(out)


def _provided(pkgs, leaving=()):
    return {v for n, q in pkgs.items() if n not in leaving for g in _names(q["provides"]) for v in g}


def archive_plan(listed, pkgs, offered):
    """What the archives say of the listed packages, as a dict:
    foreign    [(name, installed, newest offered)]: installed from elsewhere in a
               version newer than every one a configured archive offers, while
               an archive offers the package;
    unoffered  [(name, installed)]: installed, and no configured archive offers
               any version of it;
    missing    names neither installed nor provided by an installed package;
    then_missing  the names missing once the foreign packages are replaced (a
               package from elsewhere may provide a listed one that the
               archive's version does not: nodejs providing npm)."""
    foreign, unoffered = [], []
    for p in listed:
        if p not in pkgs:
            continue
        v, offers = pkgs[p]["version"], sorted(offered.get(p, ()))
        # An installed version that an archive offered once and has since
        # replaced is older than what it offers now; one newer than every
        # offered version (or of a package no archive has) came from elsewhere.
        if v in offers or any(newer(o, v) for o in offers):
            continue
        if not offers:
            unoffered.append((p, v))
            continue
        best = offers[0]
        for o in offers[1:]:
            if newer(o, best):
                best = o
        foreign.append((p, v, best))

    def missing(leaving):
        provided = _provided(pkgs, leaving)
        return [p for p in listed if (p not in pkgs or p in leaving) and p not in provided]
    replaced = {p for p, _, _ in foreign}
    return {"foreign": foreign, "unoffered": unoffered, "missing": [p for p in missing(()) if p not in replaced],
            "then_missing": [p for p in missing(replaced) if p not in replaced]}


def _not_offered(p, v, offers):
    return ("the package %s is installed in version %s, which no configured archive offers (%s): "
            "install the archive's version (apt-get install --allow-downgrades %s=<version>)."
            % (p, v, ", ".join(sorted(offers)) or "none", p))


def archive_faults(listed, pkgs, offered, ci):
    """(faults, warnings): one sentence per listed package that is missing or
    installed in a version no configured archive offers. A package from
    elsewhere that an archive also offers is a fault in CI (whose set-up puts
    the archive's version in its place) and a warning elsewhere: a
    contributor's newer Node.js builds the page too."""
    plan = archive_plan(listed, pkgs, offered)
    faults = ["the package %s of scripts/packages.txt is not installed: run scripts/setup.sh." % p
              for p in plan["missing"]]
    faults += [_not_offered(p, v, ()) for p, v in plan["unoffered"]]
    foreign = [_not_offered(p, v, offered.get(p, ())) for p, v, _ in plan["foreign"]]
    return (faults + foreign, []) if ci else (faults, foreign)


def replacements(listed, pkgs, offered):
    """(arguments for `apt-get install --allow-downgrades`, faults): the
    archive's newest version of each listed package installed from elsewhere;
    a listed package that no archive offers at all is a fault."""
    plan = archive_plan(listed, pkgs, offered)
    return (["%s=%s" % (p, best) for p, _, best in plan["foreign"]],
            [_not_offered(p, v, ()) for p, v in plan["unoffered"]])


# ---- resolving ---------------------------------------------------------------

def locate(program):
    """The file the system's PATH finds for a program, or None."""
    if program.startswith("/"):
        return program if os.path.exists(program) else None
    for d in SYSTEM_PATH:
        p = os.path.join(d, program)
        if os.path.isfile(p) and os.access(p, os.X_OK):
            return p
    return None


def candidates(path):
    """The path, its merged-/usr twins and every link it goes through."""
    seen, out = set(), []

    def add(p):
        p = os.path.normpath(p)
        if p in seen:
            return
        seen.add(p)
        out.append(p)
        for a, b in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/"), ("/usr/lib/", "/lib/")):
            if p.startswith(a):
                add(b + p[len(a):])
            elif p.startswith(b):
                add(a + p[len(b):])
    p = path
    for _ in range(16):
        add(p)
        if not os.path.islink(p):
            break
        p = os.path.join(os.path.dirname(p), os.readlink(p))
    add(os.path.realpath(path))
    return out


def owners(paths):
    """{path: [packages]} for the paths dpkg knows."""
    found = {}
    if not paths:
        return found
    r = subprocess.run(["dpkg", "-S"] + list(paths), capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
    for line in r.stdout.splitlines():
        if line.startswith("diversion "):
            continue
        pkgs, _, p = line.rpartition(": ")
        if p in paths:
            found.setdefault(p, []).extend(x.strip().split(":")[0] for x in pkgs.split(","))
    return found


def check(root, packages_file, skip_archive=False, ci=False):
    faults, warnings = [], []
    listed = listed_packages(packages_file)
    pkgs = installed_packages()
    allowed = allowed_packages(listed, pkgs)
    ours = project_programs(root)
    uses = find_uses(root)

    located = {}
    for u in uses:
        for name in u.alternatives or (u.program,):
            if name not in located:
                located[name] = locate(name)
    all_paths = sorted({c for p in located.values() if p for c in candidates(p)})
    owned = owners(all_paths)

    def verdict(name):
        """(True, None) when accepted, else (False, sentence ending)."""
        if name in BOOTSTRAP or name in ours or os.path.basename(name) in ours:
            return True, None
        if "/" in name and not name.startswith("/"):
            # A path in the work tree: the project's own script or program.
            return True, None
        path = located.get(name)
        if not path:
            return False, "is not installed; install the Debian package that provides it and add it to scripts/packages.txt"
        from_pkgs = [pk for c in candidates(path) for pk in owned.get(c, [])]
        if any(pk in allowed for pk in from_pkgs):
            return True, None
        if from_pkgs:
            return False, "comes from the package %s, which scripts/packages.txt does not list (nor any package it " \
                          "depends on): add %s to scripts/packages.txt" % (from_pkgs[0], from_pkgs[0])
        return False, "(%s) belongs to no Debian package: install it from a Debian package listed in " \
                      "scripts/packages.txt" % path

    reported = set()
    for u in uses:
        names = u.alternatives or (u.program,)
        results = [verdict(n) for n in names]
        if any(ok for ok, _ in results):
            continue
        key = (u.program, u.path)
        if key in reported:
            continue
        reported.add(key)
        faults.append("%s, started by %s, %s." % (u.program, u.where(), results[0][1]))
    if not skip_archive:
        more, warnings = archive_faults(listed, pkgs, offered_versions([p for p in listed if p in pkgs]), ci)
        faults.extend(more)
    return faults, warnings, uses


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Every program the tests and scripts start comes from a listed package.")
    ap.add_argument("--root", default=os.path.dirname(here))
    ap.add_argument("--packages", help="the package list (default: ROOT/scripts/packages.txt)")
    ap.add_argument("--skip-archive", action="store_true", help="leave out the installed-version check")
    ap.add_argument("--list", action="store_true", help="print every program found and where")
    ap.add_argument("--replacements", action="store_true",
                    help="print NAME=VERSION for each listed package installed from elsewhere (the archive's "
                         "newest version, for apt-get install --allow-downgrades) and check nothing else")
    a = ap.parse_args(argv[1:])
    packages = a.packages or os.path.join(a.root, "scripts", "packages.txt")
    ci = os.environ.get("CI") == "true"
    if a.replacements:
        listed, pkgs = listed_packages(packages), installed_packages()
        args, faults = replacements(listed, pkgs, offered_versions([p for p in listed if p in pkgs]))
        for f in faults:
            print("check-tools: " + f, file=sys.stderr)
        if not faults:
            print("\n".join(args))
        return 1 if faults else 0
    faults, warnings, uses = check(a.root, packages, a.skip_archive, ci)
    if a.list:
        for u in sorted(uses, key=lambda u: (u.program, u.path, u.line)):
            print("%-28s %s" % (u.program, u.where()))
    for w in warnings:
        print("check-tools: warning: " + w, file=sys.stderr)
    for f in faults:
        print("check-tools: " + f, file=sys.stderr)
    if not faults:
        print("check-tools: %d uses of %d programs, each from a listed package, an Essential or required one, "
              "or built here" % (len(uses), len({u.program for u in uses})))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
