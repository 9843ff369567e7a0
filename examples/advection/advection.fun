C     Linear advection u_t + (a u)_x = 0 on 0 <= x <= 1 written in flux
C     form: the model gives the flux F = -A*U, and the right-hand side is
C     U_t = FLUXX, the flux scheme's derivative of F. A pulse centred at
C     x = 0.2 moves right with the speed A; u = 0 flows in at x = 0 (a value
C     condition), the right end has no condition (outflow).
C     Variables: the parameter, U with UX and UXX, the flux FLUX and its
C     derivative FLUXX, the space variable X and the time T. Functions: the
C     flux, the right-hand side, the initial value, the value-type boundary
C     function of the left end, the two fitting functions.
*     VARIABLE
      A, U, UX, UXX, FLUX, FLUXX, X, T
*     FUNCTION F
      F = -A*U
*     FUNCTION UT
      UT = FLUXX
*     FUNCTION U0
      U0 = EXP(-((X - 0.2)/0.1)**2)
*     FUNCTION BL
      BL = 0
*     FUNCTION F1
      F1 = U
*     FUNCTION F2
      F2 = U
*     END
