import sys
from p7_portable import unoise
from p1_explicit import expl_P, Fdecay
from p4_stiff import chain_fun, bateman
from tri import *

def decay_port(grad, A=1e7, K=1e-9, tmax=8e9, start=None):
    ts = [tmax * i / 14 for i in range(15)]
    Y = [A * math.exp(-K * t) for t in ts]
    ys = [[Y[i] * (1 + 0.01 * unoise(i))] for i in range(15)]
    ws = [[1.0 / (0.01 * Y[i])] for i in range(15)]
    rows = [[t, ys[i][0], ws[i][0]] for i, t in enumerate(ts)]
    st = start or (0.6 * A, 1.5 * K)
    P = expl_P("expd", [("A", 0.0, st[0], 1e20), ("K", 0.0, st[1], 1e20)], ts, rows, grad=grad, acc=1e-8, maxit=200)
    return trial("decport", f"g={grad} start={st}", P, ys, ws, Fdecay(ts), [[A, K]], lo=[0, 0], up=[1e20, 1e20], scale=[A, K])

def chain_port(S, atol):
    ts = [0.0, 0.002, 0.005, 0.01, 0.05, 0.2, 0.5, 1.0, 2.0, 4.0, 7.0, 10.0]
    Y = bateman([1.0, 0.2], ts, 1.0)
    ysu = [[Y[i][s] * (1 + 0.01 * unoise(2 * i + s)) for s in range(2)] for i in range(len(ts))]
    ys = [[S * v for v in r] for r in ysu]
    ws = [[1.0 / (0.01 * abs(v)) if v != 0 else 0.0 for v in r] for r in ys]
    rows = [[t] + sum(([ys[i][s], ws[i][s]] for s in range(2)), []) for i, t in enumerate(ts)]
    P = dict(base="chain", fun=chain_fun(S), params=[("K2", 0.01, 0.5, 10.0), ("K3", 0.01, 0.5, 10.0)], ntime=len(ts),
             nmeas=2, rows=rows, node=3, ode=4, odep1=[0, 0, 0, 0, 0], band=3, rtol=1e-8, atol=atol, grad=1, acc=1e-10,
             maxit=200, nplot=0)
    return trial("chainport", f"S={S:g} atol={atol:g}", P, ys, ws, lambda p: bateman(p, ts, S), [[1.0, 0.2]],
                 lo=[0.01, 0.01], up=[10, 10], scale=[1.0, 0.2], refkey=("chainport", S))

if __name__ == "__main__":
    for g in (1, 2, 3, -1):
        decay_port(g)
        decay_port(g, start=(1e7, 1e-9))
    for S, atol in [(1.0, 1e-10), (1e-9, 1e-19), (1e-9, 1.2e-16), (1e-12, 1.2e-16), (1e-12, 1e-22), (1e-15, 1.2e-16), (1e-15, 1e-25), (1e20, 1e10)]:
        chain_port(S, atol)
    save("/tmp/v72t/p8.json")
