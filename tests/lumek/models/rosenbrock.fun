C     Rosenbrock's banana function, f(x1, x2) = 100 (x2 - x1**2)**2 + (1 - x1)**2,
C     whose minimum is 0 at (1, 1).
*     VARIABLE
      X1, X2
*     FUNCTION F
      F = 100*(X2 - X1**2)**2 + (1 - X1)**2
*     END
