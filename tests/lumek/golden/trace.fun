C     A small model for the compile trace
*     PARAMETER
      N = 3
*     SET OF INDICES
      I = 1..N
*     VARIABLE
      x, y
*     FUNCTION F
      T = SQRT(X**2 + 1.5E-3) * y
   10 CONTINUE
      IF (T .GT. 2. .AND. .NOT. X .LT. 0) THEN
        F = SUM(T, K IN I)
      ELSE
        F = -T
      ENDIF
*     END
