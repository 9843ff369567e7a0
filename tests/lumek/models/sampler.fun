C     One model with the main constructs of the language:
C       an indexed function over a set,    F(I) = W(I) X(I)**2 + sum of W(J) X(J)
C       a sum over a constant vector,      W = 0.5, 1.0, 1.5
C       an IF chain with a spline branch,  H(T) piecewise, G a spline through 1 + x**2
*     PARAMETER
      N = 3
*     SET OF INDICES
      S = 1..N
*     REAL CONSTANT
      W(K) = 0.5*K, K IN S
C     Knots of 1 + x**2: below the fourth knot the spline is that quadratic;
C     on [3, 4] it is the cubic with the quadratic's slope 6 at 3 and slope 0 at 4.
*     SPLINE G
      0.0  1.0
      1.0  2.0
      2.0  5.0
      3.0 10.0
      4.0 17.0
*     VARIABLE
      X(I), I IN S
      T
*     FUNCTION F(I), I IN S
      F(I) = W(I)*X(I)**2 + SUM(W(J)*X(J), J IN S)
*     FUNCTION H
      IF (T .LT. 0.0) THEN
        H = -T
      ELSE IF (T .LT. 1.0) THEN
        H = T**2
      ELSE IF (T .LT. 2.0) THEN
        H = 2*T - 1
      ELSE
        H = G(T)
      ENDIF
*     END
