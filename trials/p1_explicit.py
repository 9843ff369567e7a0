"""Explicit models: exponential decay, Michaelis-Menten, Hill, sum of exponentials."""
import math, sys
from tri import *

EXPFUN = """*     VARIABLE
      A, K, T
*     FUNCTION Y
      Y = A*EXP(-K*T)
*     END
"""


def decay_problem(A, K, n, tmax, noise, seed, wmode, wscale=0, left_out=(), placeholder=0.0, nrows=None):
    """noise: relative to the value (rel) as fraction; wmode: 'one', 'sigma'"""
    g = gaussian(seed)
    ts = [tmax * i / (n - 1) for i in range(n)]
    ys, ws, rows = [], [], []
    for i, t in enumerate(ts):
        y0 = A * math.exp(-K * t)
        sig = noise * y0
        y = y0 + sig * g() if noise > 0 else y0
        w = 1.0 if wmode == "one" else (1.0 / sig if wmode == "sigma" else wmode)
        if i in left_out:
            w = 0.0
        ys.append([y]); ws.append([w])
        ph = y if placeholder == "y" else placeholder
        rows.append([t, y if w > 0 else ph, w])
    return ts, ys, ws, rows


def expl_P(base, params, ts, rows, **kw):
    P = dict(base=base, fun=EXPFUN, params=params, ntime=len(ts), nmeas=1, rows=rows, ode=0, rtol=1e-6, atol=1e-6)
    P.update(kw)
    return P


def Fdecay(ts):
    return lambda p: [[p[0] * math.exp(-p[1] * t)] for t in ts]


def main(sel=None):
    cases = []
    # (tag, A, K, n, tmax, noise, seed, wmode, wscale, start, bounds, kw)
    for (A, K, tmax) in [(1.0, 0.5, 8.0), (1e-9, 0.5, 8.0), (1e7, 0.5, 8.0), (1e12, 0.5, 8.0), (1e7, 1e-9, 8e9)]:
        st = (0.6 * A, 1.5 * K)
        bnds = ((0.0, 1e20), (0.0, 1e20))
        for (noise, wmode, wscale, norm, grad, acc) in [
                (0.01, "one", 0, 2, 1, 1e-10),
                (0.001, "sigma", 0, 2, 1, 1e-8),
                (0.01, "sigma", 0, 2, 3, 1e-8),
                (0.01, "one", -1, 2, 1, 1e-8),
                (0.01, "one", -2, 2, -1, 1e-8),
                (0.01, "one", 1, 2, 2, 1e-10),
                (0.0, "one", -1, 2, 1, 1e-12),
                (0.01, "sigma", 0, 1, 1, 1e-8),
                (0.01, "sigma", 0, 3, 1, 1e-8),
        ]:
            cases.append((A, K, tmax, noise, wmode, wscale, norm, grad, acc, st, bnds))
    for c in cases:
        A, K, tmax, noise, wmode, wscale, norm, grad, acc, st, bnds = c
        ts, ys, ws, rows = decay_problem(A, K, 15, tmax, noise, 11, wmode)
        params = [("A", bnds[0][0], st[0], bnds[0][1]), ("K", bnds[1][0], st[1], bnds[1][1])]
        P = expl_P("expd", params, ts, rows, norm=norm, grad=grad, acc=acc, wscale=wscale, maxit=200, nplot=20)
        settings = f"A={A:g} K={K:g} n={noise} w={wmode} WS={wscale} norm={norm} g={grad} ACC={acc:g}"
        if sel and sel not in settings:
            continue
        trial("decay", settings, P, ys, ws, Fdecay(ts), [[A, K], list(st)],
              lo=[0, 0], up=[1e20, 1e20], scale=[A, K])
    save("/tmp/v72t/p1.json")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else None)
