"""Michaelis-Menten, Hill, sum of exponentials with constraints, GOSTEX, norms 4-6, steady state, Laplace, DAE."""
import sys
from tri import *
from p1_explicit import decay_problem, expl_P, Fdecay

def rows_of(ts, ys, ws):
    return [[t] + sum(([ys[i][s], ws[i][s]] for s in range(len(ys[0]))), []) for i, t in enumerate(ts)]

def noisy(Y, rel, seed):
    g = gaussian(seed)
    return [[v * (1 + rel * g()) for v in row] for row in Y]

sel = sys.argv[1] if len(sys.argv) > 1 else ""

# ---- Michaelis-Menten V = VM*S/(KM+S), S as time; sizes (VM, KM)
MMFUN = """*     VARIABLE
      VM, KM, T
*     FUNCTION V
      V = VM*T/(KM + T)
*     FUNCTION G
      G = {g}
*     END
"""
if "mm" in sel or not sel:
    for (VM, KM) in [(2.0, 0.5), (1e-9, 1e-6)]:
        ts = [KM * x for x in (0.1, 0.2, 0.4, 0.7, 1.0, 1.5, 2.0, 3.0, 5.0, 8.0, 12.0, 20.0)]
        F = lambda p, ts=ts: [[p[0] * t / (p[1] + t)] for t in ts]
        ys = noisy(F([VM, KM]), 0.01, 3)
        for cons, neq, ressiz in [(None, 0, 1.0), ("ineq", 0, 1.0), (None, 0, 1e-8), ("ineq", 0, 1e-8)]:
            ws = [[1.0 / (0.01 * row[0])] for row in ys]
            g = f"{0.9 * VM:.6E} - VM" if cons else "VM"
            P = dict(base="mm", fun=MMFUN.format(g=g) if cons else MMFUN.replace("*     FUNCTION G\n      G = {g}\n", ""),
                     params=[("VM", 0.0, 0.6 * VM, 1e20), ("KM", 0.0, 2 * KM, 1e20)], ntime=len(ts), nmeas=1,
                     rows=rows_of(ts, ys, ws), acc=1e-8, maxit=200, ressiz=ressiz, nplot=20,
                     constraints=[(ts[3], 0.0)] if cons else [], neq=neq)
            fixed = (0,) if cons else ()
            starts = [[0.9 * VM, KM]] if cons else [[VM, KM]]
            trial("mm", f"VM={VM:g} KM={KM:g} cons={cons} RESSIZ={ressiz:g}", P, ys, ws, F, starts,
                  lo=[0, 0], up=[1e20, 1e20], fixed=fixed, scale=[VM, KM])

# ---- Hill y = VM*T**N/(K**N + T**N), K = 1E7
HILLFUN = """*     VARIABLE
      VM, K, N, T
*     FUNCTION Y
      Y = VM*(T/K)**N/(1 + (T/K)**N)
*     END
"""
if "hill" in sel or not sel:
    ts = [1e7 * 10 ** (-1.5 + 3.0 * i / 19) for i in range(20)]
    F = lambda p: [[p[0] * (t / p[1]) ** p[2] / (1 + (t / p[1]) ** p[2])] for t in ts]
    Y = F([3.0, 1e7, 2.5])
    for noise, wm, grad, norm in [(0.01, "sigma", 1, 2), (0.01, "sigma", 2, 2), (0.01, "sigma", -1, 2), (0.0, "one", 1, 2),
                                  (0.01, "sigma", 1, 1), (0.01, "sigma", 1, 3), (0.001, "sigma", 3, 2)]:
        ys = noisy(Y, noise, 5)
        ws = [[1.0 / (noise * abs(r[0])) if wm == "sigma" else 1.0] for r in ys]
        P = dict(base="hill", fun=HILLFUN, params=[("VM", 0.0, 2.0, 1e20), ("K", 0.0, 2e7, 1e20), ("N", 0.5, 1.5, 10.0)],
                 ntime=20, nmeas=1, rows=rows_of(ts, ys, ws), acc=1e-10 if noise == 0 else 1e-8, maxit=300, nplot=20,
                 grad=grad, norm=norm, ressiz=1e-8)
        trial("hill", f"noise={noise} w={wm} g={grad} norm={norm} RESSIZ=1e-8", P, ys, ws, F, [[3.0, 1e7, 2.5]],
              lo=[0, 0, 0.5], up=[1e20, 1e20, 10], scale=[3.0, 1e7, 2.5])

# ---- sum of exponentials with the equality A1 + A2 = 3
SUMFUN = """*     VARIABLE
      A1, K1, A2, K2, T
*     FUNCTION Y
      Y = A1*EXP(-K1*T) + A2*EXP(-K2*T)
*     FUNCTION G
      G = A1 + A2 - 3.0
*     END
"""
if "sum" in sel or not sel:
    ts = [0.25 * i for i in range(30)]
    F = lambda p: [[p[0] * math.exp(-p[1] * t) + p[2] * math.exp(-p[3] * t)] for t in ts]
    ys = noisy(F([2.0, 2.0, 1.0, 0.3]), 0.01, 8)
    for wm, norm in [("sigma", 2), ("one", 2), ("sigma", 1), ("sigma", 3)]:
        ws = [[1.0 / (0.01 * r[0]) if wm == "sigma" else 1.0] for r in ys]
        P = dict(base="sumexp", fun=SUMFUN, params=[("A1", 0.0, 1.5, 10.0), ("K1", 0.0, 3.0, 20.0), ("A2", 0.0, 1.5, 10.0), ("K2", 0.0, 0.5, 20.0)],
                 ntime=30, nmeas=1, rows=rows_of(ts, ys, ws), acc=1e-10, maxit=300, nplot=20, norm=norm,
                 constraints=[(0.0, 0.0)], neq=1)
        expand = lambda q: [q[0], q[1], 3.0 - q[0], q[2]]
        Fr = lambda q: F(expand(q))
        W = weights_used(ys, ws, 0)
        fr = Fit(Fr, ys, W, 2)
        q, S = lm(fr, [2.0, 2.0, 0.3], scale=[2.0, 2.0, 0.3])
        if norm in (1, 3):
            q, S = direct(Fit(Fr, ys, W, norm), q, [2.0, 2.0, 0.3])
        pref = expand(q)
        key = ("sumexp", wm, norm)
        REFCACHE[key] = pref
        if norm in (1, 3):
            REFCACHE[key + ("direct",)] = pref
        line, R = trial("sumexp", f"w={wm} norm={norm} eq A1+A2=3", P, ys, ws, F, [pref], lo=None, up=None,
                        scale=[2.0, 2.0, 1.0, 0.3], refkey=key, polish=False)
        print("    constraint value in .res:", R["res"]["cons"], " A1+A2-3 =", R["res"]["p"][0] + R["res"]["p"][2] - 3)

# ---- GOSTEX (> 500 residuals) and norms 4-6
if "gostex" in sel or not sel:
    for n, wm, A in [(600, "sigma", 1.0), (600, "one", 1.0), (520, "sigma", 1e7), (600, "sigma", 1e-9)]:
        ts, ys, ws, rows = decay_problem(A, 0.5, n, 8.0, 0.01, 13, wm)
        params = [("A", 0.0, 0.6 * A, 1e20), ("K", 0.0, 0.75, 1e20)]
        P = expl_P("expd", params, ts, rows, norm=2, grad=1, acc=1e-8, maxit=200, nplot=20)
        trial("gostex", f"n={n} w={wm} A={A:g}", P, ys, ws, Fdecay(ts), [[A, 0.5]], lo=[0, 0], up=[1e20, 1e20], scale=[A, 0.5])
if "norm" in sel or not sel:
    for norm in (4, 5, 6):
        ts, ys, ws, rows = decay_problem(1.0, 0.5, 15, 8.0, 0.01, 11, "sigma")
        params = [("A", 0.0, 0.6, 1e20), ("K", 0.0, 0.75, 1e20)]
        P = expl_P("expd", params, ts, rows, norm=norm, grad=1, acc=1e-8, maxit=200, nplot=20)
        line, R = trial("norm", f"norm={norm}", P, ys, ws, Fdecay(ts), [[1.0, 0.5]], lo=[0, 0], up=[1e20, 1e20], scale=[1, 0.5])
        print("    p =", R["res"]["p"], "ngrad", R["res"]["ngrad"], "rc", R["res"]["rc"], "his:", [l for l in open(R["dir"] + "/expd.his").read().splitlines() if "Norm" in l])

# ---- steady state Y1 = P1/P2, Y2 = P1/(P2 + T)
STFUN = """*     VARIABLE
      P1, P2, Y1, Y2, T
*     FUNCTION F1
      F1 = P1 - P2*Y1
*     FUNCTION F2
      F2 = P2*Y1 - (P2 + T)*Y2
*     FUNCTION S1
      S1 = 1
*     FUNCTION S2
      S2 = 1
*     FUNCTION M1
      M1 = Y1
*     FUNCTION M2
      M2 = Y2
*     END
"""
if "steady" in sel or not sel:
    ts = [0.5 * i for i in range(9)]
    F = lambda p: [[p[0] / p[1], p[0] / (p[1] + t)] for t in ts]
    for noise, wm, grad in [(0.01, "sigma", 1), (0.01, "sigma", -1), (0.0, "one", 1), (0.01, "one", 3)]:
        ys = noisy(F([2.0, 1.0]), noise, 4)
        ws = [[1.0 / (noise * abs(v)) if wm == "sigma" else 1.0 for v in r] for r in ys]
        P = dict(base="steady", fun=STFUN, params=[("P1", 0.1, 1.0, 100.0), ("P2", 0.1, 1.0, 100.0)], ntime=9, nmeas=2,
                 rows=rows_of(ts, ys, ws), node=2, ode=0, odep1=[1, 2, 0, 0, 0], acc=1e-10, maxit=100, grad=grad,
                 cmaxit=50, ctol=1e-14, nplot=20)
        trial("steady", f"noise={noise} w={wm} g={grad}", P, ys, ws, F, [[2.0, 1.0]], lo=[0.1, 0.1], up=[100, 100], scale=[2, 1])

# ---- Laplace A/(S+K) + B/(S+M), Gaver-Stehfest of half order K
def stehfest(K):
    N = 2 * K
    V = []
    for i in range(1, N + 1):
        s = 0.0
        for k in range((i + 1) // 2, min(i, K) + 1):
            s += k ** K * math.factorial(2 * k) / (math.factorial(K - k) * math.factorial(k) * math.factorial(k - 1)
                                                    * math.factorial(i - k) * math.factorial(2 * k - i))
        V.append((-1) ** (K + i) * s)
    return V

LAPFUN = """*     VARIABLE
      A, K, B, M, S
*     FUNCTION Y
      Y = A/(S + K) + B/(S + M)
*     END
"""
if "laplace" in sel or not sel:
    ts = [0.25 * (i + 1) for i in range(24)]
    for half in (7, 9):
        V = stehfest(half)
        Finv = lambda p, V=V: [[math.log(2) / t * sum(V[i] * (p[0] / ((i + 1) * math.log(2) / t + p[1]) + p[2] / ((i + 1) * math.log(2) / t + p[3]))
                                                      for i in range(len(V)))] for t in ts]
        Ftrue = lambda p: [[p[0] * math.exp(-p[1] * t) + p[2] * math.exp(-p[3] * t)] for t in ts]
        ys = noisy(Ftrue([2.0, 2.0, 1.0, 0.3]), 0.01, 9)
        ws = [[1.0 / (0.01 * r[0])] for r in ys]
        for acc in (1e-2, 1e-6):
            P = dict(base="lap", kind=3, fun=LAPFUN, params=[("A", 0.0, 1.5, 10.0), ("K", 0.0, 3.0, 20.0), ("B", 0.0, 1.5, 10.0), ("M", 0.0, 0.5, 20.0)],
                     ntime=24, nmeas=1, rows=rows_of(ts, ys, ws), ode=half, acc=acc, maxit=100, nplot=20)
            trial("laplace", f"half={half} ACC={acc:g}", P, ys, ws, Finv, [[2.0, 2.0, 1.0, 0.3]], lo=[0, 0, 0, 0],
                  up=[10, 20, 10, 20], scale=[2, 2, 1, 0.3], lmh=1e-4)

# ---- DAE: S' = -K*A, 0 = S - (1+KC)*A
DAEFUN = """*     VARIABLE
      K, KC, S, A, T
*     FUNCTION DS
      DS = -K*A
*     FUNCTION RA
      RA = S - (1 + KC)*A
*     FUNCTION S0
      S0 = 3
*     FUNCTION A0
      A0 = 0.5
*     FUNCTION MA
      MA = A
*     FUNCTION MB
      MB = S - A
*     END
"""
if "dae" in sel or not sel:
    ts = [0.5 * i for i in range(15)]
    def Fd(p):
        out = []
        for t in ts:
            S = 3.0 * math.exp(-p[0] * t / (1 + p[1]))
            A = S / (1 + p[1])
            out.append([A, S - A])
        return out
    for noise, wm, grad in [(0.01, "sigma", 1), (0.001, "sigma", 3), (0.0, "one", 1), (0.01, ("ws", -1, 100.0), 2)]:
        ys = noisy(Fd([0.5, 1.0]), noise, 6)
        wscale = 0
        if wm == "sigma":
            ws = [[1.0 / (noise * abs(v)) for v in r] for r in ys]
        elif wm == "one":
            ws = [[1.0 for v in r] for r in ys]
        else:
            wscale = wm[1]; ws = [[wm[2] for v in r] for r in ys]
        P = dict(base="dae", fun=DAEFUN, params=[("K", 0.1, 0.3, 10.0), ("KC", 0.1, 2.0, 10.0)], ntime=15, nmeas=2,
                 rows=rows_of(ts, ys, ws), node=2, ode=4, odep1=[0, 1, 0, 0, 0], band=2, rtol=1e-9, atol=1e-10,
                 acc=1e-12 if noise == 0 else 1e-9, maxit=100, grad=grad, cmaxit=50, ctol=1e-14, nplot=20, wscale=wscale)
        trial("dae", f"noise={noise} w={wm if isinstance(wm, str) else 'WS-1'} g={grad}", P, ys, ws, Fd, [[0.5, 1.0]],
              lo=[0.1, 0.1], up=[10, 10], scale=[0.5, 1.0])
save(f"/tmp/v72t/p5_{sel or 'all'}.json")
