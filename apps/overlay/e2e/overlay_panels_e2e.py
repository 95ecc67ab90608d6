#!/usr/bin/env python3
"""The overlay panels as a person sees them: korvanix-overlay on a display of
its own (Xvfb + xcompmgr, from the platform's screen checks, whose display,
screenshot and process helpers this script uses), fed by the collector
replaying the raid scene up to the middle of its boss fight and by command
lines. Screenshots of each panel at 100 %, 150 % and in English land in the
shots folder; the checks read their pixels: bars, side colours, the minimap's
tiles where the map says, marks, zoom, the list's swatches, the line without
tiles and a corrupt tile's error line.

usage: overlay_panels_e2e.py OVERLAY PROBE COLLECTOR REFERENCE TABLE SPAWNS SITE_BASE [--shots DIR] [--only NAMES]

SPAWNS is the spawn catalog (libs/varo-model/data/spawns.json): world sizes;
SITE_BASE the build's data site address (its pets page is the footer's link).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "e2e"))
import overlay_screen_e2e as scr  # noqa: E402  (the platform's display, screenshot and window helpers)
import xdisplay  # noqa: E402  (the processes started here, ended on every way out)
check, send, finish, stop = scr.check, scr.send, scr.finish, scr.stop
# Waits give the value that ended them (a screenshot, a window region).
wait_until = scr.wait_for_value

TITLES = scr.PANEL_TITLES
FRAME = (16, 18, 24)          # the panels' frame at 100 % opacity
CANVAS = (18, 22, 28)         # the minimap's canvas
OWN = (90, 170, 255)          # own position
PENDING = (240, 170, 60)
STRONG = (255, 242, 0)
MOB = [(255, 40, 220), (130, 255, 0), (255, 45, 45), (170, 90, 255), (0, 210, 110), (255, 130, 200), (0, 235, 255),
       (255, 255, 255)]
# Every colour within 4 of the monster palette's first seven (white left out:
# snow on the tiles comes near it), and its index: a lookup per pixel.
MOB_NEAR = {bytes(min(255, max(0, c + d)) for c, d in zip(rgb, (dr, dg, db))): i
            for i, rgb in enumerate(MOB[:7])
            for dr in range(-4, 5) for dg in range(-4, 5) for db in range(-4, 5)}
NEAR_GREEN = (110, 210, 120)  # the list's text
GOLD = (200, 170, 90)
GREY = (160, 160, 160)
TARGET = (230, 200, 140)
SIDES = {"own": (245, 210, 70), "ally": (100, 170, 255), "enemy": (255, 140, 50)}
ZOOM = [1, 2, 4, 8, 16]
# The raid scene's draw in which the own character ranks among the DPS
# panel's first eight rows at 60 % (only those eight are drawn).
SCENE_SEED = 2
MARGIN = 8                    # the frame's inner margin at 100 %


def margin(s):
    return int(8 * s + 0.5)


def over_frame(rgb, alpha):
    """A straight colour at `alpha` over the opaque frame."""
    return tuple(round(c * alpha + f * (1 - alpha)) for c, f in zip(rgb, FRAME))


OWN_BAR = over_frame((64, 140, 220), 0.8)
OTHER_BAR = over_frame((90, 90, 110), 0.8)


def near(a, b, tol):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def tinted(c, rgb, min_t=0.6, tol=8):
    """Whether `c` lies between the frame's colour and `rgb`, at least
    `min_t` of the way and not beyond it (the inside of anti-aliased text in
    that colour)."""
    d = [r - f for r, f in zip(rgb, FRAME)]
    k = max(range(3), key=lambda i: abs(d[i]))
    if d[k] == 0:
        return False
    t = (c[k] - FRAME[k]) / d[k]
    return min_t <= t <= 1.08 and all(abs(FRAME[i] + t * d[i] - c[i]) <= tol for i in range(3))


class Region:
    """A window's part of a screenshot."""

    def __init__(self, shot, geometry):
        self.shot = shot
        self.x, self.y, self.w, self.h = geometry

    def px(self, x, y):
        return self.shot.pixel(self.x + x, self.y + y)

    def count_tinted(self, rgb, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        return sum(1 for y in range(max(0, y0), min(self.h, y1)) for x in range(max(0, x0), min(self.w, x1))
                   if tinted(self.px(x, y), rgb))

    def find(self, rgb, tol, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        out = []
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                if near(self.px(x, y), rgb, tol):
                    out.append((x, y))
        return out


class Session:
    """One overlay with its panels at fixed places, fed by the scene."""

    def __init__(self, e, program, positions, extra_env=None):
        self.e = e
        self.env, self.path = e.fresh(positions)
        self.env.update(extra_env or {})
        self.p = e.overlay_at(program, self.env)

    def command(self, obj):
        send(self.p, json.dumps(obj) + "\n")

    def panels(self, **fields):
        for panel in ("personagens", "mascotes", "dps"):
            self.command(dict({"cmd": "painel", "painel": panel}, **fields))

    def geometry(self, panel):
        wid = self.e.window(TITLES[panel], self.p)
        return self.e.geometry(wid) if wid else None

    def region(self, shot, panel):
        g = self.geometry(panel)
        return Region(shot, g) if g else None

    def close(self):
        send(self.p, '{"cmd":"sair"}\n')
        rc = finish(self.p)
        self.p.err.wait_count(1 << 30, 60)  # everything it wrote, up to the end
        # The tile textures go while a GL context is current.
        check(not any("sem contexto GL" in l for l in self.p.err.lines[:]),
              "no GL object is released without a context at the end: %r" % self.p.err.lines[:])
        return rc


class Env(scr.Env):
    def overlay_at(self, program, env, *args):
        saved = self.a.overlay
        self.a.overlay = program
        try:
            return self.overlay(env, "--controlado", *args)
        finally:
            self.a.overlay = saved


def replay_scene(e, env):
    """The raid scene up to 60 % (the boss fight with ten players), replayed at
    its pace; returns once the collector has ended."""
    cap = os.path.join(e.tmp, "raid60.pcapng")
    if not os.path.exists(cap):
        r = subprocess.run([e.a.reference, "--table", e.a.table, "--out", cap, "--seconds", "35", "--lead-in", "3",
                            "--cut", "60", "--seed", str(SCENE_SEED)], capture_output=True, timeout=300)
        check(r.returncode == 0, "overlay-reference: %r" % r.stderr)
    coll = xdisplay.popen([e.a.collector, "--replay", cap, "--ritmo-real"], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    out, _ = coll.communicate(timeout=300)
    check(coll.returncode == 0, "the collector's paced replay ends with 0: %r" % out[-300:])


def bar_rows(region):
    """Bar rows of the DPS panel: runs of bar colour down its left edge."""
    return bar_rows_at(region, MARGIN)


def bar_rows_at(region, left):
    runs, last = [], None
    for y in range(region.h):
        c = region.px(left + 1, y)
        kind = "own" if near(c, OWN_BAR, 6) else "other" if near(c, OTHER_BAR, 6) else None
        if kind and kind != last:
            runs.append(kind)
        last = kind
    return runs


def blob_centre(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (sum(xs) / len(xs), sum(ys) / len(ys))


def key_colour(level, col, row):
    return (40 + 24 * (col % 8), 40 + 24 * (row % 8), 70 if level == 3 else 190)


def flat_extent(region, x, y, rgb, tol, box):
    """The flat run of `rgb` through (x, y): left, right, top and bottom."""
    x0, y0, x1, y1 = box
    l, r, t, b = x, x, y, y
    while l - 1 >= x0 and near(region.px(l - 1, y), rgb, tol):
        l -= 1
    while r + 1 < x1 and near(region.px(r + 1, y), rgb, tol):
        r += 1
    while t - 1 >= y0 and near(region.px(x, t - 1), rgb, tol):
        t -= 1
    while b + 1 < y1 and near(region.px(x, b + 1), rgb, tol):
        b += 1
    return l, r, t, b


def key_squares(region, box, level, k):
    """Centres of the tiles' key squares of `level` inside `box`: flat squares
    1/8 of a tile wide (the map `k` points wide) whose colour names the tile's
    column and row (modulo 8) and its level."""
    side = k / 2 ** level / 8
    found = {}
    x0, y0, x1, y1 = box
    blue = 70 if level == 3 else 190
    for y in range(y0, y1, 4):
        for x in range(x0, x1, 4):
            c = region.px(x, y)
            if abs(c[2] - blue) > 8:
                continue
            i, j = round((c[0] - 40) / 24), round((c[1] - 40) / 24)
            if not (0 <= i < 8 and 0 <= j < 8) or (i, j) in found:
                continue
            key = key_colour(level, i, j)
            if not near(c, key, 8):
                continue
            l, r, t, b = flat_extent(region, x, y, key, 10, box)
            # The row and column through the square's middle.
            cx, cy = (l + r) // 2, (t + b) // 2
            l, r, t, b = flat_extent(region, cx, cy, key, 10, box)
            if abs(r - l + 1 - side) > 4 or abs(b - t + 1 - side) > 4:
                continue
            # Its dark frame, one tile pixel wide (blurred when the tile is
            # drawn smaller), just outside each side.
            dark = sum(key) - 60
            edges = [[(l - d, cy) for d in (1, 2, 3)], [(r + d, cy) for d in (1, 2, 3)],
                     [(cx, t - d) for d in (1, 2, 3)], [(cx, b + d) for d in (1, 2, 3)]]
            if not all(any(x0 <= ex < x1 and y0 <= ey < y1 and sum(region.px(ex, ey)) < dark for ex, ey in side_px)
                       for side_px in edges):
                continue
            found[(i, j)] = ((l + r + 1) / 2, (t + b + 1) / 2)
    return found


def canvas_box(region, s):
    """The minimap canvas: 440·s points square, its left edge at the margin,
    its top the first row where its left, middle and right are all off the
    frame's colour for five rows running."""
    side = round(440 * s)
    mg = margin(s)
    xs = (mg + 2, mg + side // 2, mg + side - 3)
    run = 0
    for y in range(region.h):
        if all(not near(region.px(x, y), FRAME, 2) for x in xs):
            run += 1
            if run == 5:
                top = y - 4
                return (mg, top, mg + side, top + side)
        else:
            run = 0
    return None


def canvas_width(region, box):
    """Points from the canvas's left edge to where the frame's colour comes
    back, on its middle row."""
    y = (box[1] + box[3]) // 2
    x = box[0]
    while x < region.w and not near(region.px(x, y), FRAME, 1):
        x += 1
    return x - box[0]


def zoom_buttons(region, box):
    """Centres of the two zoom buttons under the canvas ("-", then "+"): the
    first two runs off the frame's colour on a row through them."""
    for y in range(box[3] + 2, min(region.h, box[3] + 40)):
        runs, start = [], None
        for x in range(box[0], box[0] + 120):
            off = not near(region.px(x, y), FRAME, 2)
            if off and start is None:
                start = x
            elif not off and start is not None:
                runs.append((start, x))
                start = None
        wide = [r for r in runs if r[1] - r[0] >= 8]
        if len(wide) >= 2:
            return [((r[0] + r[1]) // 2, y + 3) for r in wide[:2]]
    return None


def legend_rows(region, box):
    """The top and bottom rows of the legend under the canvas: the pending
    spawn's swatch and everything in the strong spawn's yellow (its swatch and
    "crítico/poder"), within 80 points below the canvas; None when absent."""
    ys = [y for y in range(box[3] + 1, min(region.h, box[3] + 80)) for x in range(box[0], min(region.w, box[2]))
          if near(region.px(x, y), PENDING, 6) or tinted(region.px(x, y), STRONG)]
    return (min(ys), max(ys)) if ys else None


def solve_own_position(squares, level, me_px, k):
    """The own map position under which the most key squares of `level` sit
    where their tiles lie (within 2.5 points), and those squares."""
    n = 2 ** level
    best = (None, None, [])
    for (i, j), (qx, qy) in squares.items():
        for c in range(i, n, 8):
            for r in range(j, n, 8):
                mx = (c + 0.5) / n - (qx - me_px[0]) / k
                my = (r + 0.5) / n - (qy - me_px[1]) / k
                fit = [key for key, (x2, y2) in squares.items()
                       if any(abs(me_px[0] + ((c2 + 0.5) / n - mx) * k - x2) <= 2.5 and
                              abs(me_px[1] + ((r2 + 0.5) / n - my) * k - y2) <= 2.5
                              for c2 in range(key[0], n, 8) for r2 in range(key[1], n, 8))]
                if len(fit) > len(best[2]):
                    best = (mx, my, fit)
    return best


def check_tiles(region, box, me_px, world_m, zoom, s, tag, me_map=None):
    """The key squares sit where their tiles' map points project on the
    canvas, for one own map position, the same at every zoom. (A patch of
    terrain may look like a key square: most squares, at least three, must
    agree.)"""
    k = world_m / (ZOOM[zoom] / s)
    found = {}
    for level in (3, 4):
        squares = key_squares(region, box, level, k)
        found[level] = squares
        if not squares:
            continue
        mx, my, fit = solve_own_position(squares, level, me_px, k)
        check(len(fit) >= min(3, len(squares)) and len(fit) * 5 >= len(squares) * 4,
              "%s: level-%d key squares where their tiles lie: %d of %d" % (tag, level, len(fit), len(squares)))
        if me_map and len(fit) >= 3:
            # Squares name their column and row modulo 8: at level 4 the
            # position is known up to half the map.
            period = 8 / 2 ** level
            off = [d - round(d / period) * period for d in (mx - me_map[0], my - me_map[1])]
            check(abs(off[0]) * k <= 2.5 and abs(off[1]) * k <= 2.5,
                  "%s: the same own map position at every zoom: %r and %r" % (tag, (mx, my), me_map))
        if len(fit) >= 3:
            me_map = me_map or (mx, my)
    return found, me_map


def footer_link(region):
    """The data site's link: the last word of the pets panel's grey footer,
    which stands apart from the text before it."""
    for y in range(region.h - 4, region.h // 2, -1):
        xs = [x for x in range(region.w) if tinted(region.px(x, y), GREY, 0.5)]
        if len(xs) < 10:
            continue
        clusters, start, prev = [], xs[0], xs[0]
        for x in xs[1:]:
            if x - prev > 6:
                clusters.append((start, prev))
                start = x
            prev = x
        clusters.append((start, prev))
        return ((clusters[-1][0] + clusters[-1][1]) // 2, y)
    return None


def fake_browser(e):
    """A folder holding an xdg-open that writes down the address it gets."""
    folder = os.path.join(e.tmp, "navegador")
    os.makedirs(folder, exist_ok=True)
    opened = os.path.join(folder, "aberto.txt")
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
    os.chmod(script, 0o755)
    return folder, opened


def mob_colours(region, box):
    """Indexes of the monster palette's colours seen inside `box` (white left
    out: snow on the tiles comes near it)."""
    return {i for i, rgb in enumerate(MOB[:7]) if region.find(rgb, 4, box)}


def mob_pixels(region):
    """Where the monster palette's colours (white left out) lie in the
    region (a window inside the screen): (x, y, index) for each pixel."""
    data = region.shot.region(region.x, region.y, region.w, region.h)
    out = []
    for i in range(0, len(data), 3):
        k = MOB_NEAR.get(data[i:i + 3])
        if k is not None:
            out.append(((i // 3) % region.w, (i // 3) // region.w, k))
    return out


def near_rows(region):
    """The rows of the list of the monsters near you, top to bottom: for each
    line of text in the list's green, the palette index of the swatch before
    it. None unless the region shows that list and nothing else: a line
    without its one swatch, a monster's colour anywhere but in a row's
    swatch, or the canvas's colour (a frame in between, still showing some of
    the map) give None, and so does a region without any line."""
    lines, start = [], None
    for y in range(region.h + 1):
        text = y < region.h and sum(1 for x in range(region.w) if tinted(region.px(x, y), NEAR_GREEN)) >= 10
        if text and start is None:
            start = y
        elif not text and start is not None:
            lines.append((start, y))
            start = None
    if not lines or region.find(CANVAS, 0):
        return None
    # The swatch stands in the first column, before the monster's name.
    swatches = [(MARGIN - 2, top - 2, MARGIN + 14, bottom + 2) for top, bottom in lines]
    rows = [set() for _ in lines]
    for x, y, k in mob_pixels(region):
        at = [i for i, (x0, y0, x1, y1) in enumerate(swatches) if x0 <= x < x1 and y0 <= y < y1]
        if not at:
            return None
        rows[at[0]].add(k)
    if any(len(r) != 1 for r in rows):
        return None
    return [r.pop() for r in rows]


def test_scene_panels(e):
    # Apart even at 150 %.
    positions = {"personagens": [0, 0], "mascotes": [700, 0], "dps": [0, 600]}
    browser, opened = fake_browser(e)
    s = Session(e, e.a.overlay, positions, {"PATH": browser + os.pathsep + os.environ.get("PATH", "")})
    s.panels(ligado=True, travado=False, opacidade=100, escala=100)
    check(wait_until(lambda: s.geometry("mascotes") and s.geometry("dps"), 60), "the three panels are shown")
    replay_scene(e, s.env)
    world_m = e.world_m("world_l_a")
    map_mobs = set()

    def settled(name):
        # The collector has gone: once the status line says so (grey, in the
        # header), every message before it has been applied.
        def ready():
            shot = e.shot(name)
            d = s.region(shot, "dps")
            # The status label follows "DPS" (white, whose edges also lie on
            # the way from the frame to grey: left out).
            return shot if d and len(bar_rows(d)) == 8 and d.count_tinted(GREY, (40, 0, 150, 22)) > 20 else None
        return wait_until(ready, 30)

    shot = settled("paineis-100")
    check(shot is not None, "the DPS panel shows eight bar rows")
    if shot is None:
        s.close()
        return
    d = s.region(shot, "dps")
    rows = bar_rows(d)
    check(rows.count("own") == 1 and len(rows) == 8, "eight bar rows, one in the own bar's colour (the own character among the first eight: see "
          "SCENE_SEED): %r" % rows)
    check(d.count_tinted(TARGET, (0, 20, d.w, 42)) > 20, "the target line in its colour")
    c = s.region(shot, "personagens")
    for side in ("own", "ally"):
        check(c.count_tinted(SIDES[side]) > 20, "characters: text in the %s colour" % side)
    # The enemies are farther than the ten nearest: the filter shortcut twice.
    for _ in range(2):
        e.x.xdotool("key", "ctrl+shift+a")
    def enemies():
        c2 = s.region(e.shot("personagens-inimigos"), "personagens")
        return c2 if c2.count_tinted(SIDES["enemy"]) > 20 else None
    c2 = wait_until(enemies, 30)
    check(c2 is not None, "characters, enemies only: text in the enemy colour")
    if c2:
        check(c2.count_tinted(SIDES["ally"]) == 0, "no ally under the enemies' filter")
    e.x.xdotool("key", "ctrl+shift+a")

    m = s.region(shot, "mascotes")
    box = canvas_box(m, 1.0)
    check(box is not None, "the minimap canvas is found")
    if box:
        check(abs(canvas_width(m, box) - 440) <= 1, "the canvas is 440 points wide: %d"
              % canvas_width(m, box))
        own = m.find(OWN, 3, box)
        check(len(own) > 20, "the own position in its blue")
        if own:
            me = blob_centre(own)
            check(abs(me[0] - (box[0] + box[2]) / 2) <= 1.5 and abs(me[1] - (box[1] + box[3]) / 2) <= 1.5,
                  "the view is centred on the own position: %r in %r" % (me, box))
            tiles, me_map = check_tiles(m, box, me, world_m, 2, 1.0, "zoom 2")
            check(tiles[3] and not tiles[4], "zoom 2 on an 8160 m world: level 3 only (%d, %d squares)"
                  % (len(tiles[3]), len(tiles[4])))
            e.me_map = me_map
            spawns = m.find(PENDING, 6, box) + [p for rgb in MOB for p in m.find(rgb, 4, box)]
            check(len(spawns) > 3, "spawn and monster colours on the map")
            # Zoom in: level-4 tiles on top where the rule says; the caption changes.
            caption_box = (box[0], box[3] - 20, box[0] + 200, box[3])
            before = [m.px(x, y) for y in range(caption_box[1], caption_box[3]) for x in range(caption_box[0], caption_box[2])]
            buttons = zoom_buttons(m, box)
            check(buttons is not None, "the zoom buttons under the canvas")
            minus, plus = buttons or ((0, 0), (0, 0))
            e.x.xdotool("mousemove", m.x + plus[0], m.y + plus[1], "click", "1")
            def zoomed():
                shot2 = e.shot("minimapa-aproximado")
                m2 = s.region(shot2, "mascotes")
                return (shot2, m2) if key_squares(m2, box, 4, world_m / (ZOOM[1] / 1.0)) else None
            got = wait_until(zoomed, 30)
            check(got is not None, "zoom in: level-4 tiles appear")
            if got:
                shot2, m2 = got
                check_tiles(m2, box, me, world_m, 1, 1.0, "zoom 1", me_map)
                after = [m2.px(x, y) for y in range(caption_box[1], caption_box[3])
                         for x in range(caption_box[0], caption_box[2])]
                check(before != after, "the caption changes with the zoom")
            # Back out twice, as one quick double click (its second press
            # comes while the overlay may still be drawing the frame of the
            # first click): level 3 only again.
            e.x.xdotool("mousemove", m.x + minus[0], m.y + minus[1], "click", "--repeat", "2", "--delay", "1", "1")
            def out():
                shot3 = e.shot("minimapa-afastado")
                m3 = s.region(shot3, "mascotes")
                k3 = world_m / (ZOOM[3] / 1.0)
                return m3 if not key_squares(m3, box, 4, k3) and key_squares(m3, box, 3, k3) else None
            m3 = wait_until(out, 30)
            check(m3 is not None, "zoom out: level 3 only")
            if m3:
                check_tiles(m3, box, me, world_m, 3, 1.0, "zoom 3", me_map)
                map_mobs = mob_colours(m3, box)
    # The footer's link opens the data site's pets page in the browser.
    link = footer_link(m)
    check(link is not None, "the footer's link")
    if link:
        e.x.xdotool("mousemove", m.x + link[0], m.y + link[1], "click", "1")
        def read_opened():
            try:
                return open(opened).read().split()
            except FileNotFoundError:
                return None
        check(wait_until(read_opened, 30) == [e.a.site_base + "/pt_BR/varo-2/pets"],
              "the link opens the pets page: %r" % read_opened())
    # The list of the monsters near you: their swatches in the colours the
    # same monsters have on the map. A frame in between (the new tab
    # selected, a strip of the map still drawn; or the window resized while
    # the shot was taken) is not the list: the list's own rows, the same in
    # two shots running, each taken while the window kept its size.
    e.x.xdotool("mousemove", m.x + MARGIN + 110, m.y + MARGIN + 24, "click", "1")
    seen = []
    def listed():
        g = s.geometry("mascotes")
        m4 = s.region(e.shot("perto-de-voce"), "mascotes")
        rows = near_rows(m4) if m4 and (m4.x, m4.y, m4.w, m4.h) == g else None
        seen.append((g, rows))
        return rows if rows and seen[-2:] == [(g, rows)] * 2 else None
    rows = wait_until(listed, 30)
    check(rows is not None, "the list view shows its rows, each with a swatch in a monster's colour")
    if rows:
        listed_mobs = set(rows)
        check(len(map_mobs) >= 2 and listed_mobs == map_mobs,
              "the list's swatches in the colours of the monsters on the map: %r and %r" % (listed_mobs, map_mobs))
    e.x.xdotool("mousemove", m.x + MARGIN + 30, m.y + MARGIN + 24, "click", "1")  # back to the minimap

    # Spanish at 100 %: the legend's long text does not fit beside the
    # buttons; it stays on their row (cut), never wrapped item by item.
    header = lambda r: [r.px(x, y) for y in range(0, 20) for x in range(r.w)]
    pt = s.region(e.shot("legenda-pt-100"), "mascotes")
    s.command({"cmd": "idioma", "idioma": "es"})
    def spanish():
        m7 = s.region(e.shot("legenda-es-100"), "mascotes")
        b7 = m7 and canvas_box(m7, 1.0)
        rows = b7 and legend_rows(m7, b7)
        # The title has become "Mascotas".
        return (m7, b7, rows) if rows and pt and header(m7) != header(pt) else None
    got = wait_until(spanish, 30)
    if check(got is not None, "es, 100 %: the legend under the canvas"):
        m7, b7, (top, bottom) = got
        check(bottom - top <= 16, "es, 100 %%: the legend on one row: its swatches and yellow text span rows %d-%d"
              % (top, bottom))
        buttons7 = zoom_buttons(m7, b7)
        check(buttons7 is not None and top <= buttons7[0][1] <= bottom,
              "es, 100 %%: the legend beside the zoom buttons (%r, rows %d-%d)" % (buttons7, top, bottom))
    s.command({"cmd": "idioma", "idioma": "pt-BR"})

    # 150 %: every panel larger, the canvas 660 points, the zoom as it was
    # (index 3): level 3 only; one step in, and level 4 comes one step earlier
    # than at 100 %.
    s.panels(escala=150)
    check(wait_until(lambda: (s.geometry("dps") or (0, 0, 0, 0))[2] == 600 + 2 * margin(1.5), 30),
          "the DPS panel 600 points wide (and its margins)")
    def large():
        shot5 = e.shot("paineis-150")
        m5 = s.region(shot5, "mascotes")
        b5 = m5 and canvas_box(m5, 1.5)
        d5 = s.region(shot5, "dps")
        # Both windows drawn at their new size.
        return (shot5, m5, b5) if (b5 and abs(canvas_width(m5, b5) - 660) <= 2 and d5
                                   and len(bar_rows_at(d5, margin(1.5))) == 8) else None
    got = wait_until(large, 30)
    check(got is not None, "at 150 % the canvas is 660 points wide and the DPS panel shows eight bar rows")
    if got and getattr(e, "me_map", None):
        shot5, m5, b5 = got
        d5 = s.region(shot5, "dps")
        check(len(bar_rows_at(d5, margin(1.5))) == 8, "150 %: eight bar rows")
        own5 = m5.find(OWN, 3, b5)
        if check(len(own5) > 20, "150 %: the own position in its blue"):
            me5 = blob_centre(own5)
            t5, _ = check_tiles(m5, b5, me5, world_m, 3, 1.5, "150 %, zoom 3", e.me_map)
            check(t5[3] and not t5[4], "150 %%, zoom 3: level 3 only (%d, %d squares)" % (len(t5[3]), len(t5[4])))
            buttons5 = zoom_buttons(m5, b5)
            if check(buttons5 is not None, "150 %: the zoom buttons under the canvas"):
                e.x.xdotool("mousemove", m5.x + buttons5[1][0], m5.y + buttons5[1][1], "click", "1")
                k2 = world_m / (ZOOM[2] / 1.5)
                def detail():
                    m6 = s.region(e.shot("mascotes-150-zoom2"), "mascotes")
                    return m6 if key_squares(m6, b5, 4, k2) else None
                m6 = wait_until(detail, 30)
                check(m6 is not None, "150 %, zoom 2: level-4 tiles appear (at 100 % they do not)")
                if m6:
                    check_tiles(m6, b5, me5, world_m, 2, 1.5, "150 %, zoom 2", e.me_map)
    before = e.shot("paineis-150-pt")
    s.command({"cmd": "idioma", "idioma": "en"})
    def english():
        now = e.shot("paineis-150-en")
        d0, d1 = s.region(before, "dps"), s.region(now, "dps")
        band = lambda r: [r.px(x, y) for y in range(12, 32) for x in range(r.w)]
        return d1 if d0 and d1 and band(d0) != band(d1) else None
    check(wait_until(english, 30) is not None, "the header changes language")
    check(s.close() == 0, "sair: exit 0")


def test_without_tiles(e):
    """From a folder without mapas: the gold line under the minimap, the marks
    on the canvas's colour."""
    folder = os.path.join(e.tmp, "sem-mapas")
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, os.path.basename(e.a.overlay))
    shutil.copy2(e.a.overlay, program)
    s = Session(e, program, {"mascotes": [0, 0]})
    s.command({"cmd": "painel", "painel": "mascotes", "ligado": True, "opacidade": 100})
    check(wait_until(lambda: s.geometry("mascotes"), 60), "the pets panel is shown")
    replay_scene(e, s.env)
    def shown():
        shot = e.shot("sem-ladrilhos")
        m = s.region(shot, "mascotes")
        return m if m and m.find(OWN, 3) else None
    m = wait_until(shown, 30)
    check(m is not None, "marks are drawn without tiles")
    if m:
        box = canvas_box(m, 1.0)
        check(box is not None and len(m.find(CANVAS, 0, box)) > 100000, "the canvas's own colour where tiles would be")
        check(box is not None and m.count_tinted(GOLD, (0, box[3], m.w, m.h)) > 20, "the gold line below the minimap")
    check(s.close() == 0, "sair: exit 0")


def test_corrupt_tile(e):
    """The tile under the own position is not WebP: one line on standard
    error naming it, once for the cache's life (also when zooming in and back
    brings it up again); that tile stays the canvas's colour, its neighbours
    are drawn."""
    me_map = getattr(e, "me_map", None)
    if not check(me_map is not None, "corrupt tile: needs the own map position that the scene check found"):
        return
    col, row = int(me_map[0] * 8), int(me_map[1] * 8)
    folder = os.path.join(e.tmp, "mapas-corrompidos")
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, os.path.basename(e.a.overlay))
    shutil.copy2(e.a.overlay, program)
    shutil.copytree(os.path.join(os.path.dirname(e.a.overlay), "mapas"), os.path.join(folder, "mapas"))
    broken = os.path.join(folder, "mapas", "world_l_a", "3", str(col), "%d.webp" % row)
    check(os.path.exists(broken), "the tile under the own position exists: %s" % broken)
    with open(broken, "wb") as f:
        f.write(b"RIFF0000WEBPcorrompido")
    s = Session(e, program, {"mascotes": [0, 0]})
    s.command({"cmd": "painel", "painel": "mascotes", "ligado": True, "travado": False, "opacidade": 100})
    check(wait_until(lambda: s.geometry("mascotes"), 60), "the pets panel is shown")
    replay_scene(e, s.env)
    world_m = e.world_m("world_l_a")

    def lines():
        return [l for l in list(s.p.err.lines) if l.startswith("overlay: ladrilho ")]

    def shown():
        m = s.region(e.shot("ladrilho-corrompido"), "mascotes")
        box = m and canvas_box(m, 1.0)
        return (m, box) if box and m.find(OWN, 3, box) else None
    got = wait_until(shown, 30)
    check(got is not None, "corrupt tile: the minimap with the own position")
    check(wait_until(lines, 30), "corrupt tile: reported on standard error")
    if got:
        m, box = got
        k = world_m / (ZOOM[2] / 1.0)
        squares = key_squares(m, box, 3, k)
        check((col % 8, row % 8) not in squares and len(squares) >= 2,
              "corrupt tile: its neighbours drawn, itself not: %r" % sorted(squares))
        me = blob_centre(m.find(OWN, 3, box))
        # Around the own position, away from the marks: the canvas's colour.
        around = [(int(me[0]) + dx, int(me[1]) + dy) for dx in (-30, 30) for dy in (-30, 30)]
        inside = [(x, y) for x, y in around
                  if int((me_map[0] + (x - me[0]) / k) * 8) == col and int((me_map[1] + (y - me[1]) / k) * 8) == row]
        check(inside and all(near(m.px(x, y), CANVAS, 2) for x, y in inside),
              "corrupt tile: the canvas's colour where it would lie: %r" % [m.px(x, y) for x, y in inside])
        # One step in and back out: the same tile is needed again, from the cache.
        buttons = zoom_buttons(m, box)
        if check(buttons is not None, "corrupt tile: the zoom buttons"):
            minus, plus = buttons
            e.x.xdotool("mousemove", m.x + plus[0], m.y + plus[1], "click", "1")
            check(wait_until(lambda: key_squares(s.region(e.shot("ladrilho-corrompido-perto"), "mascotes"), box, 4,
                                                 world_m / (ZOOM[1] / 1.0)), 30),
                  "corrupt tile: zoom in shows level 4")
            e.x.xdotool("mousemove", m.x + minus[0], m.y + minus[1], "click", "1")
            check(wait_until(lambda: not key_squares(s.region(e.shot("ladrilho-corrompido-2"), "mascotes"), box, 4,
                                                     k), 30),
                  "corrupt tile: back at zoom 2")
    reported = lines()
    check(len(reported) == 1 and reported[0].startswith("overlay: ladrilho %s: " % broken),
          "corrupt tile: one line naming it: %r" % reported)
    check(s.close() == 0, "sair: exit 0")


TESTS = [
    ("scene", test_scene_panels),
    ("without_tiles", test_without_tiles),
    ("corrupt_tile", test_corrupt_tile),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("overlay")
    ap.add_argument("probe")
    ap.add_argument("collector")
    ap.add_argument("reference")
    ap.add_argument("table")
    ap.add_argument("spawns")
    ap.add_argument("site_base")
    ap.add_argument("--shots")
    ap.add_argument("--only")
    a = ap.parse_args()
    if scr.missing_tool():
        return scr.missing_program(scr.missing_tool())
    spawns = json.load(open(a.spawns, encoding="utf-8"))["mundos"]
    xdisplay.exit_on_signals()  # ended from outside: the clean-up still runs
    tmp = tempfile.mkdtemp(prefix="kx-overlay-panels-")
    display = None
    try:
        display = scr.Display(tmp, a.probe, "1600x1200x24")
        e = Env(a, display, tmp)
        e.world_m = lambda key: spawns[key]["tamanho_cm"] / 100.0
        scr.run_named(TESTS, e, a.only)
    finally:
        # Every process a check started and left (it failed, or the script was
        # stopped: a paced replay would otherwise run to its end), then the display.
        xdisplay.end_started()
        if display:
            display.close()
        shutil.rmtree(tmp, ignore_errors=True)
    return scr.summary()


if __name__ == "__main__":
    sys.exit(main())
