C     First-order decay dy/dt = -K*y with the start value y(0) = A, observed
C     directly. Variables: the parameters, the state, then the time T.
C     Functions: the right-hand side, the initial value, the fitting function.
*     VARIABLE
      A, K, Y, T
*     FUNCTION DY
      DY = -K*Y
*     FUNCTION Y0
      Y0 = A
*     FUNCTION F
      F = Y
*     END
