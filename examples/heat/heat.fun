C     Heat equation u_t = D u_xx on 0 <= x <= 1 with u = 0 at both ends and
C     u(x, 0) = sin(pi x); its solution is u = exp(-D pi**2 t) sin(pi x).
C     Variables: the parameter D, the component U with its spatial
C     derivatives UX and UXX, the space variable X and the time T.
C     Functions: the right-hand side, the initial value, the two value-type
C     boundary functions (left and right end), the two fitting functions.
*     VARIABLE
      D, U, UX, UXX, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION U0
      U0 = SIN(3.14159265358979324*X)
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F1
      F1 = U
*     FUNCTION F2
      F2 = U
*     END
