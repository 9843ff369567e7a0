"""Trial fits of RISTAL/VELMOR against independent optima (standard library only).

A problem is a dict of ristal.dat fields plus a Python model; run() writes the
files in a scratch folder, runs the program and parses its outputs; the
reference solvers compute the optimum in the same norm and weighting.
"""
import math, os, random, re, subprocess, shutil, json

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RISTAL = os.path.join(ROOT, "build/rel/ristal/RISTAL")
VELMOR = os.path.join(ROOT, "build/rel/velmor/VELMOR")
SCRATCH = "/tmp/v72t"


# ---------------------------------------------------------------- writing
def lab(label, *ints):
    s = f"{label:<6}    "
    return s + "".join(f"{int(v):>5}" for v in ints)


def r10(label, v):
    return f"{label:<6}    " + f"{fmt10(v):>10}"


def fmt10(v):
    if v == 0:
        return "0."
    s = f"{v:.3E}"
    m, e = s.split("E")
    m = m.rstrip("0")
    if m.endswith("."):
        m += "0"
    return f"{m}E{int(e)}"


def fmt20(v):
    return f"{v:.12E}"


def r20(label, *vals):
    return f"{label:<6}    " + "".join(f"{fmt20(v):>20}" for v in vals)


def ristal_dat(P):
    L = []
    L.append(P["base"])
    L.append(f"{P.get('ident', P['base'].upper())[:8]:<8}{P.get('kind', 0):>7}")
    titles = P.get("titles", ["trial " + P["base"]])
    for i in range(5):
        L.append(titles[i] if i < len(titles) else " ")
    L.append("time")
    L.append("amount")
    L.append(lab("NPAR", len(P["params"]), 0, 0))
    cons = P.get("constraints", [])
    L.append(lab("NRES", len(cons)))
    L.append(lab("NEQ", P.get("neq", 0)))
    for (t, c) in cons:
        L.append(r20("CONS", t, c))
    L.append(lab("NODE", P.get("node", 0)))
    L.append(lab("NCONC", P.get("nconc", 0)))
    L.append(lab("NTIME", P["ntime"], 0))
    L.append(lab("NMEAS", P["nmeas"]))
    L.append(lab("NPLOT", P.get("nplot", 0)))
    L.append(lab("REPORT", P.get("report", 0)))
    L.append(lab("METHOD", P.get("method", 1), P.get("isht", 0), P.get("norm", 2), P.get("grad", 1), 0, 0))
    L.append(lab("OPTP1", P.get("maxit", 100), P.get("ialpha", 0)))
    L.append(lab("OPTP2", 0))
    L.append(lab("OUTPUT", P.get("output", 0)))
    L.append(r10("TOL1", P.get("acc", 1e-10)))
    L.append(r10("TOL2", P.get("ressiz", 1.0)))
    L.append(r10("TOL3", 0.0))
    L.append(lab("ODE", P.get("ode", 0)))
    L.append(lab("ODEP1", *P.get("odep1", [0])))
    L.append(lab("ODEP2", P.get("odep2", 0)))
    L.append(lab("BAND", P.get("band", 0)))
    L.append(r10("ODETL1", P.get("rtol", 1e-6)))
    L.append(r10("ODETL2", P.get("atol", 1e-6)))
    L.append(r10("ODETL3", 0.0))
    for (name, lo, st, up) in P["params"]:
        L.append(f"{name:<6}    " + "".join(f"{fmt20(v):>20}" for v in (lo, st, up)))
    L.append(lab("WSCALE", P.get("wscale", 0)))
    for row in P["rows"]:
        L.append(" ".join(repr(float(v)) if not isinstance(v, str) else v for v in row))
    L.append(lab("CPRINT", 0))
    L.append(lab("CMAXIT", P.get("cmaxit", 0)))
    L.append(r10("CTOL", P.get("ctol", 0.0)))
    if P.get("node", 0) > 0:
        L.append(lab("NBT", 0))
    return "\n".join(L) + "\n"


# ---------------------------------------------------------------- running
def run(P, tag, exe=RISTAL, datname="ristal.dat", text=None):
    d = os.path.join(SCRATCH, tag)
    if os.path.isdir(d):
        shutil.rmtree(d)
    os.makedirs(d)
    with open(os.path.join(d, datname), "w") as f:
        f.write(text if text is not None else ristal_dat(P))
    with open(os.path.join(d, P["base"] + ".fun"), "w") as f:
        f.write(P["fun"])
    try:
        cp = subprocess.run([exe], cwd=d, capture_output=True, text=True, timeout=P.get("timeout", 300))
        out = cp.stdout + cp.stderr
        status = cp.returncode
    except subprocess.TimeoutExpired:
        return {"dir": d, "status": "TIMEOUT", "console": "", "warn": ["TIMEOUT"], "res": None}
    R = {"dir": d, "status": status, "console": out}
    R["warn"] = [l.strip() for l in out.splitlines() if "WARNING" in l or "ERROR" in l]
    resid = re.findall(r"^\s+(\d+)\s+([0-9.E+-]+)\s*$", out.split("* Residuals:")[-1].split("STATISTICAL")[0], re.M) \
        if "* Residuals:" in out else []
    R["reslines"] = [float(v) for _, v in resid]
    resf = os.path.join(d, P["base"] + ".res")
    R["res"] = parse_res(resf, P.get("nconst", len(P.get("constraints", [])))) if os.path.exists(resf) else None
    return R


def parse_res(path, nres_hint=None):
    tok = open(path).read().split()
    i = 0
    def nxt():
        nonlocal i
        v = tok[i]; i += 1; return v
    npar = int(nxt())
    p = [float(nxt()) for _ in range(npar)]
    nobs = int(nxt())
    rows = [[float(nxt()) for _ in range(5)] for _ in range(nobs)]
    norm = float(nxt())
    nr2 = int(nxt())
    r2 = [float(nxt()) for _ in range(nr2)]
    nres = int(nxt())
    cv = [float(nxt()) for _ in range(nres)]
    viol = float(nxt())
    counters = [int(nxt()) for _ in range(4)]
    rc = int(nxt())
    cpu = float(nxt())
    return dict(npar=npar, p=p, nobs=nobs, rows=rows, norm=norm, r2=r2, cons=cv, viol=viol,
                counters=counters, ngrad=counters[3], nres_eval=counters[2], rc=rc, extra=tok[i:])


# ---------------------------------------------------------------- data
def weights_used(ys, ws, wscale):
    """ys, ws: [row][set]; returns the weights after the weight scaling."""
    nrow, nset = len(ys), len(ys[0])
    W = [[ws[r][s] for s in range(nset)] for r in range(nrow)]
    for s in range(nset):
        if wscale == 1:
            ss = math.sqrt(sum(ys[r][s] ** 2 for r in range(nrow) if ws[r][s] > 0))
            for r in range(nrow):
                W[r][s] = ws[r][s] / ss
        for r in range(nrow):
            if ws[r][s] > 0 and wscale == -1:
                W[r][s] = ws[r][s] / abs(ys[r][s])
            if ws[r][s] > 0 and wscale == -2:
                W[r][s] = ws[r][s] / ys[r][s] ** 2
    return W


class Fit:
    """Weighted residuals of a model F(p) -> [row][set] against ys with weights W."""

    def __init__(self, F, ys, W, norm=2, lo=None, up=None, G=None, neq=0):
        self.F, self.ys, self.W, self.norm = F, ys, W, norm
        self.lo, self.up, self.G, self.neq = lo, up, G, neq
        self.idx = [(r, s) for r in range(len(ys)) for s in range(len(ys[0])) if W[r][s] > 0]

    def resid(self, p):
        f = self.F(p)
        return [self.W[r][s] * (f[r][s] - self.ys[r][s]) for (r, s) in self.idx]

    def obj(self, p, r=None):
        r = self.resid(p) if r is None else r
        if self.norm == 1:
            return sum(abs(x) for x in r)
        if self.norm == 3:
            return max(abs(x) for x in r)
        return sum(x * x for x in r)


def solve_lin(A, b):
    n = len(b)
    M = [A[i][:] + [b[i]] for i in range(n)]
    for c in range(n):
        piv = max(range(c, n), key=lambda i: abs(M[i][c]))
        M[c], M[piv] = M[piv], M[c]
        if M[c][c] == 0:
            raise ZeroDivisionError
        for i in range(c + 1, n):
            f = M[i][c] / M[c][c]
            for j in range(c, n + 1):
                M[i][j] -= f * M[c][j]
    x = [0.0] * n
    for i in range(n - 1, -1, -1):
        x[i] = (M[i][n] - sum(M[i][j] * x[j] for j in range(i + 1, n))) / M[i][i]
    return x


def jac(fit, p, free, scale, h=1e-6):
    cols = []
    for j in free:
        d = h * scale[j]
        pp = p[:]; pp[j] += d
        pm = p[:]; pm[j] -= d
        rp, rm = fit.resid(pp), fit.resid(pm)
        cols.append([(a - b) / (2 * d) for a, b in zip(rp, rm)])
    return cols


def lm(fit, p0, fixed=(), scale=None, maxit=200, tol=1e-15, h=1e-6, verbose=False):
    """Levenberg-Marquardt with Marquardt scaling; bounds by clipping (fixed: indices held)."""
    n = len(p0)
    p = list(p0)
    scale = scale or [max(abs(v), 1e-300) for v in p0]
    free = [j for j in range(n) if j not in fixed]
    r = fit.resid(p)
    S = sum(x * x for x in r)
    mu = 1e-3
    for it in range(maxit):
        J = jac(fit, p, free, scale, h)
        m = len(free)
        A = [[sum(a * b for a, b in zip(J[i], J[k])) for k in range(m)] for i in range(m)]
        g = [sum(a * b for a, b in zip(J[i], r)) for i in range(m)]
        improved = False
        for _ in range(40):
            B = [row[:] for row in A]
            for i in range(m):
                B[i][i] += mu * (A[i][i] if A[i][i] > 0 else 1.0)
            try:
                d = solve_lin(B, [-x for x in g])
            except ZeroDivisionError:
                mu *= 10; continue
            q = p[:]
            for i, j in enumerate(free):
                q[j] = p[j] + d[i]
                if fit.lo is not None:
                    q[j] = min(max(q[j], fit.lo[j]), fit.up[j])
            try:
                rq = fit.resid(q)
                Sq = sum(x * x for x in rq)
            except (OverflowError, ValueError, ZeroDivisionError):
                Sq = float("inf")
            if Sq <= S:
                dS = S - Sq
                p, r, S = q, rq, Sq
                mu = max(mu / 3, 1e-12)
                improved = True
                break
            mu *= 4
        if verbose:
            print(it, S, p)
        if not improved or dS <= tol * max(S, 1e-300):
            if not improved or it > 3:
                break
    return p, S


def stats(fit, p, fixed=(), scale=None, h=1e-6):
    """sigma^2 and parameter standard deviations of the least-squares fit at p."""
    n = len(p)
    scale = scale or [max(abs(v), 1e-300) for v in p]
    free = [j for j in range(n) if j not in fixed]
    J = jac(fit, p, free, scale, h)
    m = len(free)
    A = [[sum(a * b for a, b in zip(J[i], J[k])) for k in range(m)] for i in range(m)]
    r = fit.resid(p)
    S = sum(x * x for x in r)
    dof = max(len(r) - m, 1)
    s2 = S / dof
    inv = []
    for k in range(m):
        e = [1.0 if i == k else 0.0 for i in range(m)]
        inv.append(solve_lin(A, e))
    sd = [0.0] * n
    for i, j in enumerate(free):
        sd[j] = math.sqrt(max(inv[i][i] * s2, 0))
    return s2, sd, A


def nelder_mead(f, x0, step, maxit=4000, tol=1e-15):
    n = len(x0)
    pts = [list(x0)]
    for i in range(n):
        x = list(x0); x[i] += step[i]; pts.append(x)
    vals = [f(x) for x in pts]
    for it in range(maxit):
        order = sorted(range(n + 1), key=lambda i: vals[i])
        pts = [pts[i] for i in order]; vals = [vals[i] for i in order]
        if abs(vals[-1] - vals[0]) <= tol * max(abs(vals[0]), 1e-300) and it > 50:
            break
        c = [sum(pts[i][k] for i in range(n)) / n for k in range(n)]
        xr = [c[k] + (c[k] - pts[-1][k]) for k in range(n)]
        fr = f(xr)
        if fr < vals[0]:
            xe = [c[k] + 2 * (c[k] - pts[-1][k]) for k in range(n)]
            fe = f(xe)
            if fe < fr:
                pts[-1], vals[-1] = xe, fe
            else:
                pts[-1], vals[-1] = xr, fr
        elif fr < vals[-2]:
            pts[-1], vals[-1] = xr, fr
        else:
            xc = [c[k] + 0.5 * (pts[-1][k] - c[k]) for k in range(n)]
            fc = f(xc)
            if fc < vals[-1]:
                pts[-1], vals[-1] = xc, fc
            else:
                for i in range(1, n + 1):
                    pts[i] = [pts[0][k] + 0.5 * (pts[i][k] - pts[0][k]) for k in range(n)]
                    vals[i] = f(pts[i])
    i = min(range(n + 1), key=lambda i: vals[i])
    return pts[i], vals[i]


def direct(fit, p0, scale, fixed=(), rounds=8):
    """Careful direct search for the L1 / max norm: restarted Nelder-Mead in scaled
    variables, then a compass search with shrinking steps."""
    n = len(p0)
    free = [j for j in range(n) if j not in fixed]

    def full(u):
        p = list(p0)
        for i, j in enumerate(free):
            p[j] = p0[j] + u[i] * scale[j]
            if fit.lo is not None and not (fit.lo[j] <= p[j] <= fit.up[j]):
                return None
        return p

    def f(u):
        p = full(u)
        if p is None:
            return float("inf")
        try:
            return fit.obj(p)
        except (OverflowError, ValueError, ZeroDivisionError):
            return float("inf")

    u = [0.0] * len(free)
    best = f(u)
    st = 0.05
    for k in range(rounds):
        u2, v2 = nelder_mead(f, u, [st] * len(free))
        if v2 < best:
            u, best = u2, v2
        st = st / 5 if v2 >= best * (1 - 1e-12) else st
    # compass polish (also along pairs)
    dirs = []
    for i in range(len(free)):
        e = [0.0] * len(free); e[i] = 1.0; dirs.append(e)
        for k in range(i + 1, len(free)):
            for sgn in (1, -1):
                e = [0.0] * len(free); e[i] = 1.0; e[k] = sgn; dirs.append(e)
    h = 1e-3
    while h > 1e-14:
        moved = False
        for e in dirs:
            for sgn in (1, -1):
                v = [u[i] + sgn * h * e[i] for i in range(len(free))]
                fv = f(v)
                if fv < best:
                    u, best, moved = v, fv, True
        if not moved:
            h /= 2
    return full(u), best


# ---------------------------------------------------------------- integrators
def rk4(rhs, y0, t0, times, p, h):
    """Values at the given times (>= t0) by classical RK4 with steps <= h."""
    out = []
    y = list(y0)
    t = t0
    for T in times:
        if T > t:
            n = max(1, int(math.ceil((T - t) / h - 1e-9)))
            dt = (T - t) / n
            for _ in range(n):
                k1 = rhs(t, y, p)
                k2 = rhs(t + dt / 2, [a + dt / 2 * b for a, b in zip(y, k1)], p)
                k3 = rhs(t + dt / 2, [a + dt / 2 * b for a, b in zip(y, k2)], p)
                k4 = rhs(t + dt, [a + dt * b for a, b in zip(y, k3)], p)
                y = [a + dt / 6 * (b + 2 * c + 2 * d + e) for a, b, c, d, e in zip(y, k1, k2, k3, k4)]
                t += dt
            t = T
        out.append(list(y))
    return out


def gaussian(seed):
    g = random.Random(seed)
    return lambda: g.gauss(0.0, 1.0)


def report_line(name, settings, R, ref, verdict):
    return dict(problem=name, settings=settings, status=R.get("status"), rc=(R["res"] or {}).get("rc"),
                ngrad=(R["res"] or {}).get("ngrad"), warn=R.get("warn"), p=(R["res"] or {}).get("p"),
                ref=ref, verdict=verdict)


# ---------------------------------------------------------------- judging
def judge(fit, prog_p, ref_p, fixed=(), scale=None, nobs_expect=None, R=None, exact=False):
    """Distance of the program's point from the reference optimum, in the fit's norm."""
    out = {}
    try:
        Sp = fit.obj(prog_p)
    except Exception as e:
        Sp = float("nan")
    Sr = fit.obj(ref_p)
    out["S_prog"], out["S_ref"] = Sp, Sr
    out["relp"] = max(abs(a - b) / max(abs(b), 1e-300) for a, b in zip(prog_p, ref_p))
    if fit.norm == 2:
        try:
            s2, sd, _ = stats(fit, ref_p, fixed, scale)
            out["s2"] = s2
            out["sdp"] = max((abs(a - b) / sd[j]) if sd[j] > 0 else 0.0
                             for j, (a, b) in enumerate(zip(prog_p, ref_p)))
            out["nsig"] = math.sqrt(max(Sp - Sr, 0) / s2) if s2 > 0 else float("inf")
        except Exception as e:
            out["s2"] = None
    out["dS_rel"] = (Sp - Sr) / Sr if Sr > 0 else (float("inf") if Sp > 0 else 0.0)
    return out


def fmt_j(j):
    s = f"S={j['S_prog']:.6g} ref={j['S_ref']:.6g} relp={j['relp']:.2g}"
    if "nsig" in j:
        s += f" sig={j['nsig']:.2g} sdp={j.get('sdp', 0):.2g}"
    return s


def audit_res(R, fit, F_at_prog, ws_file, W):
    """Left-out values: the result file's observation rows and R^2."""
    res = R["res"]
    issues = []
    npos = len(fit.idx)
    if res["nobs"] != npos:
        issues.append(f"NOBS {res['nobs']} != positive weights {npos}")
    if len(res["rows"]) != res["nobs"]:
        issues.append("rows != NOBS")
    # the rows go set by set inside each time
    for k, (r, s) in enumerate(fit.idx[:len(res["rows"])]):
        f, d, rel, w, _ = res["rows"][k]
        if abs(f - F_at_prog[r][s]) > 1e-6 * max(abs(F_at_prog[r][s]), 1e-300) + 1e-24:
            issues.append(f"row {k+1}: model {f} != {F_at_prog[r][s]}")
            break
        if abs(w - W[r][s]) > 6e-3 * W[r][s]:
            issues.append(f"row {k+1}: weight {w} != {W[r][s]}")
            break
    # R^2 per set over positive weights
    nset = len(fit.ys[0])
    r2 = []
    for s in range(nset):
        num = sum((F_at_prog[r][s] - fit.ys[r][s]) ** 2 for (r, s2) in fit.idx if s2 == s)
        den = sum(fit.ys[r][s] ** 2 for (r, s2) in fit.idx if s2 == s)
        if den > 0:
            r2.append(max(0.0, 1 - num / den))
    if len(r2) == len(res["r2"]):
        for a, b in zip(r2, res["r2"]):
            if abs(a - b) > 2e-6:
                issues.append(f"R2 {b} != {a}")
    else:
        issues.append(f"R2 count {len(res['r2'])} != {len(r2)}")
    # norm
    Sp = fit.obj(None) if False else None
    return issues


def audit_plots(R, base, fit, nset):
    """Plot data files D<i> and R<i>: rows only for positive weights."""
    issues = []
    d = R["dir"]
    for s in range(nset):
        npos = sum(1 for (r, s2) in fit.idx if s2 == s)
        for kind in ("D", "R"):
            fn = os.path.join(d, f"{base}.{kind}{s+1}")
            if not os.path.exists(fn):
                continue
            rows = [l for l in open(fn).read().splitlines() if l.strip()]
            if len(rows) != npos:
                issues.append(f"{kind}{s+1}: {len(rows)} rows for {npos} positive weights")
            for l in rows:
                for v in l.split():
                    try:
                        x = float(v)
                    except ValueError:
                        x = 0
                    if abs(x) > 1e29 or x == -999.0:
                        issues.append(f"{kind}{s+1}: placeholder {v} plotted")
                        break
    return issues


def audit_lis(R, base, placeholders):
    issues = []
    fn = os.path.join(R["dir"], base + ".lis")
    if not os.path.exists(fn):
        return issues
    txt = open(fn, errors="replace").read()
    for ph in placeholders:
        pats = {"-999": [r"-0?\.999\d*E\+03", r"-999\.0"], "1E30": [r"0?\.1000*E\+31", r"1\.0+E\+30"],
                "9.96921E36": [r"0?\.996921\d*E\+37", r"9\.96921\d*E\+36"]}.get(ph, [])
        for pat in pats:
            if re.search(pat, txt):
                issues.append(f".lis shows placeholder {ph}")
    return issues


# ---------------------------------------------------------------- one trial
REFCACHE = {}
ROWS = []


def trial(name, settings, P, ys, ws, F, starts, lo=None, up=None, fixed=(), scale=None,
          reduce=None, placeholders=(), exact=False, refkey=None, lmh=1e-6, quiet=False, polish=True):
    """Runs P, computes (or reuses) the reference optimum and judges the end.
    reduce: optional (Fred, expand, starts_red) for an equality-constrained problem."""
    R = run(P, name.replace(" ", "_") + "_" + re.sub(r"[^A-Za-z0-9]+", "_", settings))
    line = dict(problem=name, settings=settings, status=R["status"], warn=R["warn"])
    if R["res"] is None:
        line.update(verdict="(d) no result file", rc=None)
        ROWS.append(line); print_line(line, R); return line, R
    res = R["res"]
    norm = P.get("norm", 2) or 2
    W = weights_used(ys, ws, P.get("wscale", 0))
    fit = Fit(F, ys, W, norm, lo, up)
    npar = len(P["params"])
    scale = scale or [max(abs(x[2]), 1e-300) for x in P["params"]]
    key = refkey or (name, json.dumps([ys, ws]), P.get("wscale", 0), norm, str(fixed))
    if key not in REFCACHE:
        best = None
        cands = list(starts)
        for s0 in cands:
            fit2 = Fit(F, ys, W, 2, lo, up)
            if reduce:
                Fr, expand, _ = reduce
                pr, S = lm(Fit(lambda q: F(expand(q)), ys, W, 2), s0, fixed, None, h=lmh)
                p = expand(pr)
            else:
                p, S = lm(fit2, s0, fixed, scale, h=lmh)
            S = fit2.obj(p)
            if best is None or S < best[1]:
                best = (p, S)
        REFCACHE[key] = best[0]
    pref = REFCACHE[key]
    if norm in (1, 3):
        k3 = key + ("direct",)
        if k3 not in REFCACHE:
            bestd = None
            for s0 in [pref, res["p"]]:
                p, v = direct(fit, s0, scale, fixed)
                if bestd is None or v < bestd[1]:
                    bestd = (p, v)
            REFCACHE[k3] = bestd[0]
        pref = REFCACHE[k3]
    else:
        # polish from the program's point too (it may have found a better minimum)
        try:
            if reduce is None and polish:
                p2, S2 = lm(Fit(F, ys, W, 2, lo, up), res["p"], fixed, scale, h=lmh)
                if Fit(F, ys, W, 2).obj(p2) < Fit(F, ys, W, 2).obj(pref) * (1 - 1e-12):
                    pref = REFCACHE[key] = p2
        except Exception:
            pass
    j = judge(fit if norm <= 3 else Fit(F, ys, W, 2), res["p"], pref, fixed, scale)
    issues = []
    try:
        Fp = F(res["p"])
        issues += audit_res(R, fit, Fp, ws, W)
    except Exception as e:
        issues.append(f"audit failed {e}")
    issues += audit_plots(R, P["base"], fit, len(ys[0]))
    issues += audit_lis(R, P["base"], placeholders)
    # the norm printed in .res (3 digits)
    Sp = j["S_prog"]
    if norm <= 3 and Sp > 1e-24 and abs(res["norm"] - Sp) > 6e-3 * Sp:
        issues.append(f".res norm {res['norm']:.3e} vs recomputed {Sp:.3e}")
    line.update(rc=res["rc"], ngrad=res["ngrad"], p=res["p"], pref=pref, judge=j, issues=issues)
    ROWS.append(line)
    if not quiet:
        print_line(line, R)
    return line, R


def print_line(line, R=None):
    j = line.get("judge")
    w = [x for x in line.get("warn", []) if "fit ended" in x or "failed" in x or "WARNING" in x or "ERROR" in x]
    print(f"{line['problem']:<18} {line['settings']:<44} st={line['status']} rc={line.get('rc')} "
          f"ng={line.get('ngrad')} {fmt_j(j) if j else ''} {'W:' + '|'.join(w) if w else ''} "
          f"{'ISSUES:' + ';'.join(line.get('issues', [])) if line.get('issues') else ''}", flush=True)


def save(fn):
    with open(fn, "w") as f:
        json.dump(ROWS, f, indent=1, default=str)
