"""Independent reference for A-optimal design criteria, and a runner for RISTAL/VELMOR."""
import math, os, subprocess, re, itertools, shutil

RISTAL = '/work/wt/v71/build/rel/ristal/RISTAL'
VELMOR = '/work/wt/v71/build/rel/velmor/VELMOR'

# ---------------------------------------------------------------- linear algebra
def inv_sym(A):
    """Inverse of a symmetric positive (semi)definite matrix by Gauss-Jordan on the
    unit-diagonal scaled matrix; returns None when singular (relative pivot < 1e-13)."""
    n = len(A)
    d = [math.sqrt(A[i][i]) if A[i][i] > 0 else 0.0 for i in range(n)]
    if any(x == 0.0 for x in d):
        return None
    M = [[A[i][j] / (d[i] * d[j]) for j in range(n)] + [1.0 if k == i else 0.0 for k in range(n)]
         for i in range(n)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(M[r][c]))
        if abs(M[p][c]) < 1e-11:
            return None
        M[c], M[p] = M[p], M[c]
        pv = M[c][c]
        M[c] = [x / pv for x in M[c]]
        for r in range(n):
            if r != c and M[r][c] != 0.0:
                f = M[r][c]
                M[r] = [a - f * b for a, b in zip(M[r], M[c])]
    R = [[M[i][n + j] / (d[i] * d[j]) for j in range(n)] for i in range(n)]
    if any(not (R[i][i] > 0) for i in range(n)):
        return None
    return R

def trace_inv_JtJ(J):
    n = len(J[0])
    A = [[sum(r[i] * r[j] for r in J) for j in range(n)] for i in range(n)]
    B = inv_sym(A)
    if B is None:
        return math.inf
    return sum(B[i][i] for i in range(n))

def scale(T, opt, n, T0=None):
    if opt == 0:
        return T / n
    if opt == 1:
        return T / T0
    if opt == 2:
        return math.sqrt(T + 1) - 1
    if opt == 3:
        return math.log(T + 1)

# ---------------------------------------------------------------- search
def grid_search(fun, lo, hi, npts, keep=8):
    """fun(d) -> criterion; full grid of npts per dim; returns best `keep` points."""
    axes = [[lo[k] + (hi[k] - lo[k]) * i / (npts - 1) for i in range(npts)] for k in range(len(lo))]
    res = []
    for d in itertools.product(*axes):
        v = fun(list(d))
        if math.isfinite(v):
            res.append((v, list(d)))
    res.sort(key=lambda x: x[0])
    return res[:keep]

def pattern_refine(fun, d0, lo, hi, step0, tol=1e-10, maxit=20000):
    """Compass search with bounds; steps per dimension."""
    d = list(d0)
    f = fun(d)
    step = list(step0)
    it = 0
    while max(s / max(1.0, abs(x), (hi[k]-lo[k]) if math.isfinite(hi[k]-lo[k]) else 1.0) for k, (s, x) in enumerate(zip(step, d))) > tol and it < maxit:
        it += 1
        improved = False
        for k in range(len(d)):
            for sgn in (1, -1):
                e = list(d)
                e[k] = min(hi[k], max(lo[k], d[k] + sgn * step[k]))
                if e[k] == d[k]:
                    continue
                v = fun(e)
                if v < f:
                    d, f, improved = e, v, True
                    break
        if not improved:
            step = [s * 0.5 for s in step]
        else:
            step = [s * 1.5 for s in step]
    return f, d

def brute(fun, lo, hi, npts=41, keep=6, tol=1e-11):
    best = grid_search(fun, lo, hi, npts, keep)
    out = []
    for v, d in best:
        st = [(hi[k] - lo[k]) / (npts - 1) for k in range(len(lo))]
        out.append(pattern_refine(fun, d, lo, hi, st, tol))
    out.sort(key=lambda x: x[0])
    return out

def proj_grad_check(fun, d, lo, hi, rel=1e-6):
    """Central-difference gradient of fun at d; components of bounds-active vars that point outward
    are zeroed. Returns (f, grad, predicted relative fall for a move of each var by its size)."""
    f = fun(d)
    g = []
    for k in range(len(d)):
        h = rel * max(abs(d[k]), 1e-300) if d[k] != 0 else rel * (hi[k]-lo[k] if math.isfinite(hi[k]-lo[k]) else 1.0)
        e1 = list(d); e2 = list(d)
        e1[k] += h; e2[k] -= h
        if e2[k] < lo[k]:
            e2[k] = d[k]; den = h
            gk = (fun(e1) - f) / h
        elif e1[k] > hi[k]:
            gk = (f - fun(e2)) / h
        else:
            gk = (fun(e1) - fun(e2)) / (2 * h)
        # projection
        if d[k] <= lo[k] + 1e-12 * max(1, abs(lo[k])) and gk > 0:
            gk = 0.0
        if d[k] >= hi[k] - 1e-12 * max(1, abs(hi[k])) and gk < 0:
            gk = 0.0
        g.append(gk)
    return f, g

# ---------------------------------------------------------------- ODE with sensitivities (RK4)
def rk4_sens(f, fy, fp, y0, s0, t_end, nsteps):
    """y' = f(y), S' = fy(y) S + fp(y); S is ny x np (list of lists). Fixed step RK4 from 0 to t_end."""
    ny = len(y0); npar = len(s0[0])
    h = t_end / nsteps
    y = list(y0); S = [list(r) for r in s0]
    def rhs(y, S):
        dy = f(y)
        A = fy(y); P = fp(y)
        dS = [[sum(A[i][k] * S[k][j] for k in range(ny)) + P[i][j] for j in range(npar)] for i in range(ny)]
        return dy, dS
    for _ in range(nsteps):
        k1y, k1S = rhs(y, S)
        y2 = [y[i] + 0.5 * h * k1y[i] for i in range(ny)]
        S2 = [[S[i][j] + 0.5 * h * k1S[i][j] for j in range(npar)] for i in range(ny)]
        k2y, k2S = rhs(y2, S2)
        y3 = [y[i] + 0.5 * h * k2y[i] for i in range(ny)]
        S3 = [[S[i][j] + 0.5 * h * k2S[i][j] for j in range(npar)] for i in range(ny)]
        k3y, k3S = rhs(y3, S3)
        y4 = [y[i] + h * k3y[i] for i in range(ny)]
        S4 = [[S[i][j] + h * k3S[i][j] for j in range(npar)] for i in range(ny)]
        k4y, k4S = rhs(y4, S4)
        y = [y[i] + h / 6 * (k1y[i] + 2 * k2y[i] + 2 * k3y[i] + k4y[i]) for i in range(ny)]
        S = [[S[i][j] + h / 6 * (k1S[i][j] + 2 * k2S[i][j] + 2 * k3S[i][j] + k4S[i][j]) for j in range(npar)]
             for i in range(ny)]
    return y, S

# ---------------------------------------------------------------- file writing
def I(label, *vals):
    return f"{label:<10}" + "".join(f"{v:5d}" for v in vals)

def R10(label, v):
    s = f"{v:10.3E}"
    if len(s) > 10:
        s = f"{v:9.2E}"
    assert len(s) <= 10, s
    return f"{label:<10}{s:>10}"

def R20(v):
    s = f"{v:20.12E}"
    assert len(s) == 20
    return s

def ristal_dat(name, npar, ndes, node, nmeas, ntime, method, scaling, params, rows,
               nres=0, neq=0, cons=(), maxit=50, out=1, acc=1e-12, ressiz=1.0, tol3=0.0,
               ode=(0, 0, 0, 0, 0.0, 0.0, 0.0), kind=0, nconc=0, gradmode=1, extra_tail=''):
    """params: list of (label, lo, start, hi). rows: list of strings (data rows)."""
    L = [name, f"{'TRIAL':<8}{kind:7d}", 'design trial', '', '', '', '', 'time', 'amount',
         I('NPAR', npar, 0, ndes), I('NRES', nres), I('NEQ', neq)]
    for (t, c) in cons:
        L.append(f"{'CON':<10}" + R20(t) + R20(c))
    L += [I('NODE', node), I('NCONC', nconc), I('NTIME', ntime, 0), I('NMEAS', nmeas), I('NPLOT', 0),
          I('REPORT', 0), I('METHOD', method, 0, 2, gradmode, 0, scaling), I('OPTP1', maxit, 0),
          I('OPTP2', 0), I('OUTPUT', out), R10('TOL1', acc), R10('TOL2', ressiz), R10('TOL3', tol3)]
    code, p1, p2, band, rt, at, h0 = ode
    L += [I('ODE', code), I('ODEP1', *(p1 if isinstance(p1, tuple) else (p1,))), I('ODEP2', p2), I('BAND', band),
          R10('ODETL1', rt), R10('ODETL2', at), R10('ODETL3', h0)]
    for (lab, lo, st, hi) in params:
        L.append(f"{lab:<10}" + R20(lo) + R20(st) + R20(hi))
    L.append(I('WSCALE', 0))
    L += rows
    L += [I('CPRINT', 0), I('CMAXIT', 0), R10('CTOL', 0.0)]
    return "\n".join(L) + "\n" + extra_tail

def parse_res(path):
    toks = open(path).read().split('\n')
    lines = [l for l in toks]
    i = 0
    npar = int(lines[i]); i += 1
    pars = [float(lines[i + k]) for k in range(npar)]; i += npar
    nobs = int(lines[i]); i += 1
    obs = [lines[i + k].split() for k in range(nobs)]; i += nobs
    rest = [l.strip() for l in lines[i:] if l.strip()]
    rc = int(rest[-2])
    return dict(pars=pars, obs=obs, rc=rc)

def run(prog, d, name, dat, fun, datname='ristal.dat', timeout=600):
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, datname), 'w').write(dat)
    open(os.path.join(d, name + '.fun'), 'w').write(fun)
    try:
        p = subprocess.run([prog], cwd=d, capture_output=True, text=True, timeout=timeout)
        out, ex = p.stdout + p.stderr, p.returncode
    except subprocess.TimeoutExpired:
        return dict(exit='TIMEOUT', console='', crit=[], warn=[], pars=None, rc=None)
    crit = []
    for l in out.splitlines():
        m = re.match(r'^\s+(\d+)\s+([-+0-9.E]+)\s*$', l)
        if m:
            crit.append(float(m.group(2)))
    warn = [l.strip() for l in out.splitlines() if '***' in l]
    r = dict(exit=ex, console=out, crit=crit, warn=warn)
    try:
        r.update(parse_res(os.path.join(d, name + '.res')))
    except Exception as e:
        r.update(pars=None, rc=None)
    return r
