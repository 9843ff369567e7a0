"""ODE fits with and without shooting: Lotka-Volterra, FitzHugh-Nagumo, decay, Brusselator."""
import math, sys
from tri import *


def sfmt(S):
    return f"{S:.1E}".replace("E+", "E")


def lv_fun(S, six):
    s = sfmt(S)
    v = "A, B, C, D, X0, Y0, X, Y, T" if six else "A, B, C, D, X, Y, T"
    x0 = "X0" if six else f"1.2*{s}"
    y0 = "Y0" if six else f"0.8*{s}"
    return f"""*     VARIABLE
      {v}
*     FUNCTION DX
      DX = A*X - B*X*Y/{s}
*     FUNCTION DY
      DY = C*X*Y/{s} - D*Y
*     FUNCTION FX0
      FX0 = {x0}
*     FUNCTION FY0
      FY0 = {y0}
*     FUNCTION MX
      MX = X
*     FUNCTION MY
      MY = Y
*     END
"""


def lv_rhs(t, y, p):
    a, b, c, d = p[0], p[1], p[2], p[3]
    return [a * y[0] - b * y[0] * y[1], c * y[0] * y[1] - d * y[1]]


LV_TRUE = [1.0, 0.6, 0.4, 1.0, 1.2, 0.8]


def lv_unit(p, ts, h=0.005):
    x0 = p[4] if len(p) > 4 else 1.2
    y0 = p[5] if len(p) > 4 else 0.8
    return rk4(lv_rhs, [x0, y0], 0.0, ts, p, h)


def lv_data(ts, noise, seed, rel=True):
    g = gaussian(seed)
    Y = lv_unit(LV_TRUE, ts, 0.001)
    ys = [[v + (noise * abs(v) if rel else noise) * g() for v in row] for row in Y]
    return ys, Y


def lv_case(tag, S, six, isht, wmode, noise, seed, grad=1, acc=None, rtol=1e-8, atol=None, ode=1,
            start=(1.3, 0.5, 0.5, 0.8), starts6=(1.0, 1.0), maxit=200, ressiz=1.0, ts=None, left_out=(),
            placeholder=0.0, extra="", quiet=False, wfile=None):
    ts = ts or [0.5 * i for i in range(31)]
    ysu, Ytrue = lv_data(ts, noise, seed)
    ys = [[S * v for v in row] for row in ysu]
    # weights: 'one', 'sigma' (1/(noise*|y|)), ('ws', k) for WSCALE k with file weights wfile
    wscale = 0
    if wmode == "one":
        wf = lambda y: 1.0
    elif wmode == "sigma":
        wf = lambda y: 1.0 / (noise * abs(y))
    elif wmode == "abs":
        wf = lambda y: 1.0 / (0.02 * S)
    else:
        wscale = wmode[1]
        wf = lambda y: wmode[2]
    ws = [[wf(y) for y in row] for row in ys]
    for (r, s) in left_out:
        ws[r][s] = 0.0
    rows = []
    for i, t in enumerate(ts):
        row = [t]
        for s in range(2):
            v = ys[i][s] if ws[i][s] > 0 else (ys[i][s] if placeholder == "y" else placeholder)
            row += [v, ws[i][s]]
        rows.append(row)
    params = [("A", 0.01, start[0], 10.), ("B", 0.01, start[1], 10.), ("C", 0.01, start[2], 10.),
              ("D", 0.01, start[3], 10.)]
    if six:
        params += [("X0", 0.1 * S, starts6[0] * S, 10 * S), ("Y0", 0.1 * S, starts6[1] * S, 10 * S)]
    if acc is None:
        acc = 1e-10
    P = dict(base="lv", fun=lv_fun(S, six), params=params, ntime=len(ts), nmeas=2, rows=rows, node=2,
             ode=ode, odep1=[0, 0, 0, 0, 0] if ode == 4 else [0], band=2 if ode == 4 else 0,
             rtol=rtol, atol=atol if atol is not None else rtol * 1e-2 * S, isht=isht, grad=grad, acc=acc,
             maxit=maxit, nplot=100, wscale=wscale, ressiz=ressiz)
    if six:
        F = lambda p: [[S * v for v in row] for row in lv_unit(p[:4] + [p[4] / S, p[5] / S], ts)]
        tr = LV_TRUE[:4] + [1.2 * S, 0.8 * S]
        st = list(start) + [starts6[0] * S, starts6[1] * S]
        scale = [1, 1, 1, 1, S, S]
    else:
        F = lambda p: [[S * v for v in row] for row in lv_unit(p, ts)]
        tr = LV_TRUE[:4]
        st = list(start)
        scale = [1, 1, 1, 1]
    settings = f"S={S:g} six={int(six)} ISHT={isht} w={wmode if isinstance(wmode, str) else 'WS%d' % wmode[1]} noise={noise} g={grad} ACC={acc:g} {extra}"
    refkey = ("lv", six, json.dumps([ysu, [[w * S if wmode in ('sigma', 'abs') else w for w in row] for row in ws]]), wscale)
    # reference optimum in units: computed once per data and weighting; scaled here
    ukey = refkey + (1.0,)
    if S != 1.0 and ukey in REFCACHE and (refkey + (S,)) not in REFCACHE:
        REFCACHE[refkey + (S,)] = [v * S if j >= 4 else v for j, v in enumerate(REFCACHE[ukey])]
    line, R = trial(tag, settings, P, ys, ws, F, [tr, st], lo=[x[1] for x in params], up=[x[3] for x in params],
                    scale=scale, refkey=refkey + (S,), quiet=quiet)
    return line, R


FHN_FUN = """*     VARIABLE
      A, B, C, V, R, T
*     FUNCTION DV
      DV = C*(V - V*V*V/3 + R)
*     FUNCTION DR
      DR = -(V - A + B*R)/C
*     FUNCTION V0
      V0 = -1
*     FUNCTION R0
      R0 = 1
*     FUNCTION MV
      MV = V
*     FUNCTION MR
      MR = R
*     END
"""


def fhn_rhs(t, y, p):
    a, b, c = p
    v, r = y
    return [c * (v - v ** 3 / 3 + r), -(v - a + b * r) / c]


def fhn_unit(p, ts, h=0.002):
    return rk4(fhn_rhs, [-1.0, 1.0], 0.0, ts, p, h)


def fhn_case(tag, isht, start, rtol=1e-10, atol=1e-12, acc=1e-12, noise=0.0, grad=1, maxit=200, extra="",
             wmode="one", left_out=(), placeholder=0.0, nplot=100, report=0, quiet=False):
    ts = [0.5 * i for i in range(41)]
    key = ("fhnexact",)
    if key not in REFCACHE:
        REFCACHE[key] = fhn_unit([0.2, 0.2, 3.0], ts, 0.0005)
    Y = REFCACHE[key]
    g = gaussian(3)
    ys = [[v + noise * g() for v in row] for row in Y]
    ws = [[1.0 if wmode == "one" else 1.0 / noise for _ in row] for row in ys]
    for (r, s) in left_out:
        ws[r][s] = 0.0
    rows = []
    for i, t in enumerate(ts):
        row = [t]
        for s in range(2):
            v = ys[i][s] if ws[i][s] > 0 else (ys[i][s] if placeholder == "y" else placeholder)
            row += [v, ws[i][s]]
        rows.append(row)
    params = [("A", -5.0, start[0], 5.0), ("B", -5.0, start[1], 5.0), ("C", 0.1, start[2], 10.0)]
    P = dict(base="fhn", fun=FHN_FUN, params=params, ntime=41, nmeas=2, rows=rows, node=2, ode=1,
             rtol=rtol, atol=atol, isht=isht, grad=grad, acc=acc, maxit=maxit, nplot=nplot, report=report)
    F = lambda p: fhn_unit(p, ts)
    settings = f"ISHT={isht} start={start} tol={rtol:g} noise={noise} ACC={acc:g} g={grad} {extra}"
    return trial(tag, settings, P, ys, ws, F, [[0.2, 0.2, 3.0]], lo=[-5, -5, 0.1], up=[5, 5, 10],
                 scale=[0.2, 0.2, 3.0], refkey=("fhn", noise, wmode, json.dumps(ws)),
                 placeholders=[str(placeholder)] if left_out else (), quiet=quiet)
