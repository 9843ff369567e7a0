C     Diffusion u_t = D u_xx on 0 <= x <= 1 with u = 0 at x = 0 (a value
C     condition) and u_x = 0 at x = 1 (a derivative condition, Neumann);
C     u(x, 0) = sin(pi x/2). A coupled ODE at grid point 1 (x = 0) sums up
C     what leaves there: v' = D u_x, v(0) = 0. The integral of u over the
C     area, SIMPSN(1, 1), is what is left: v + SIMPSN(1, 1) = 2/pi.
C     Variables: the parameter, the component U with UX and UXX, the coupled
C     value V, the space variable X and the time T. Functions: the
C     right-hand side, the initial value, the coupled right-hand side and
C     initial value, the value-type boundary function (left end), the
C     derivative-type one (right end), the three fitting functions.
*     VARIABLE
      D, U, UX, UXX, V, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION U0
      U0 = SIN(1.5707963267948966*X)
*     FUNCTION VT
      VT = D*UX
*     FUNCTION V0
      V0 = 0
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION FU
      FU = U
*     FUNCTION FM
      FM = SIMPSN(1, 1)
*     FUNCTION FV
      FV = V
*     END
