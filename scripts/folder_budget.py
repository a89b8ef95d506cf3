#!/usr/bin/env python3
"""Time to the main menu and peak memory of the game with its helpers, for a folder of slow images,
two builds alternating on one X display:
  folder_budget.py KIND ROUNDS RUN_DIR... (needs DISPLAY)
KIND: as in slow_folder.py, or "hires" (scripts/hires-pack.sh), or "none" (each run dir's own pack).
Each run's memory is sampled every 0.2 s until the menu is up: the resident memory of the game and
every process under it, plus the memory files they hold open and unmapped (decoded pictures
waiting for their load). The menu is the first frame that is not all black."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def tree(root):
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(pid))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def memory_of(pids):
    """Resident bytes of the processes, plus memory files they hold open that none of them maps."""
    total, files = 0, {}
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1]) * 1024
            mapped = set()
            with open("/proc/%d/maps" % pid) as f:
                for line in f:
                    if "/memfd:" in line:
                        mapped.add(line.split()[4])
            fddir = "/proc/%d/fd" % pid
            for fd in os.listdir(fddir):
                try:
                    if os.readlink(os.path.join(fddir, fd)).startswith("/memfd:"):
                        st = os.stat(os.path.join(fddir, fd))
                        if str(st.st_ino) not in mapped:
                            files[st.st_ino] = st.st_size
                except OSError:
                    pass
        except OSError:
            pass
    return total + sum(files.values())


def hwm(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def screen_lit():
    out = subprocess.run(["import", "-window", "root", "-colorspace", "gray", "-format", "%[fx:int(mean*1000)]",
                          "info:"], capture_output=True, text=True).stdout.strip()
    return out not in ("", "0")


def game_dir(run, textures, models, where):
    os.makedirs(where)
    for name in ("voidrun", "shader", "sounds"):
        os.symlink(os.path.join(run, name), os.path.join(where, name))
    os.symlink(textures, os.path.join(where, "textures"))
    os.symlink(models, os.path.join(where, "models"))
    with open(os.path.join(where, "settings.ini"), "w") as f:
        f.write("1280x720:24@60\n")


def one_run(where, limit=float(os.environ.get("FOLDER_LIMIT", "600"))):
    start = time.monotonic()
    game = subprocess.Popen(["./voidrun"], cwd=where, stdout=open(os.path.join(where, "out.log"), "w"),
                            stderr=subprocess.STDOUT, env=dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1",
                                                               SDL_AUDIODRIVER="dummy"))
    peak, helpers_hwm, helpers_cpu, menu = 0, {}, {}, None
    last_shot = 0.0
    while time.monotonic() - start < limit and game.poll() is None:
        pids = tree(game.pid)
        peak = max(peak, memory_of(pids))
        for pid in pids[1:]:
            helpers_hwm[pid] = max(helpers_hwm.get(pid, 0), hwm(pid))
            helpers_cpu[pid] = max(helpers_cpu.get(pid, 0.0), cpu_seconds(pid))
        now = time.monotonic()
        if now - last_shot > 0.25:
            last_shot = now
            if screen_lit():
                menu = now - start
                break
        time.sleep(0.2)
    game_hwm = hwm(game.pid)
    game.kill()
    game.wait()
    refused = sum(1 for line in open(os.path.join(where, "out.log"), errors="replace") if "refused" in line)
    return menu, peak, game_hwm, sum(helpers_hwm.values()), refused, sum(helpers_cpu.values())


def main():
    kind, rounds, runs = sys.argv[1], int(sys.argv[2]), [os.path.abspath(r) for r in sys.argv[3:]]
    work = tempfile.mkdtemp(prefix="voidrun-budget.")
    # FOLDER_KEEP names a folder that keeps the generated pack from run to run.
    keep = os.environ.get("FOLDER_KEEP")
    try:
        base = runs[0]
        pack = keep or work
        textures, models = os.path.join(pack, "textures"), os.path.join(pack, "models")
        if kind == "none" or (keep and os.path.isdir(textures)):
            pass
        elif kind == "hires":
            shutil.copytree(os.path.join(base, "textures"), textures)
            shutil.copytree(os.path.join(base, "models"), models)
            subprocess.run(["bash", os.path.join(HERE, "hires-pack.sh"), textures], check=True)
        elif kind != "none":
            shutil.copytree(os.path.join(base, "textures"), textures)
            shutil.copytree(os.path.join(base, "models"), models)
            subprocess.run([sys.executable, os.path.join(HERE, "slow_folder.py"), kind, pack], check=True)
        results = {run: [] for run in runs}
        for r in range(rounds):
            for i, run in enumerate(runs if r % 2 == 0 else list(reversed(runs))):
                where = os.path.join(work, "game-%d-%d" % (r, runs.index(run)))
                if kind == "none":
                    game_dir(run, os.path.join(run, "textures"), os.path.join(run, "models"), where)
                else:
                    game_dir(run, textures, models, where)
                got = one_run(where)
                results[run].append(got)
                if os.environ.get("FOLDER_LOGS"):
                    shutil.copy(os.path.join(where, "out.log"),
                                os.path.join(os.environ["FOLDER_LOGS"], "out-%d-%d.log" % (r, runs.index(run))))
                print("%-40s menu %6s s  peak (tree+memfd) %5d MB  game HWM %5d MB  helpers HWM %5d MB  "
                      "refused lines %d  helpers CPU %.1f s" % (run[-40:], "%.1f" % got[0] if got[0] else "none", got[1] >> 20,
                                            got[2] >> 20, got[3] >> 20, got[4], got[5]), flush=True)
                shutil.rmtree(where)
        for run in runs:
            menus = [g[0] for g in results[run] if g[0]]
            print("%s: menu median %s s, peak median %d MB" % (
                run, "%.1f" % statistics.median(menus) if menus else "none",
                int(statistics.median([g[1] for g in results[run]])) >> 20))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
