C     Repeated doses into one compartment with first-order elimination:
C     Y' = -K*Y. The initial-value function gives the state at the start
C     (T = 0, where Y is 0) and at every break time (where Y holds the state
C     reached): each adds the dose D.
C     Variables: the parameters, the state, the time T. Functions: the
C     right-hand side, the initial value, the fitting function.
*     VARIABLE
      K, D, Y, T
*     FUNCTION DY
      DY = -K*Y
*     FUNCTION Y0
      Y0 = Y + D
*     FUNCTION F
      F = Y
*     END
