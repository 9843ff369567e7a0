import sys, time
from p2_ode import *
sizes = [float(x) for x in sys.argv[1].split(",")] if len(sys.argv) > 1 else [1.0, 1e-15, 1e20]
wms = [("one", 0.01), ("sigma", 0.01), ("sigma", 0.001), (("ws", -1, 1000.0), 0.001), (("ws", -2, 1.0), 0.01), (("ws", 1, 1.0), 0.01)]
for S in sizes:
    for wm, noise in wms:
        for isht in (0, 2, 3, 4, 5, 6):
            lv_case("lv", S, False, isht, wm, noise, 5)
save(f"/tmp/v72t/p2_sweep_{sys.argv[1] if len(sys.argv)>1 else 'all'}.json")
