C     Tabulated data and control flow: a one- and a two-index table, a
C     piecewise-constant and a piecewise-linear table, an integer constant
C     vector, an index function found by a loop with GOTO. Indices are
C     integer literals, index variables and index functions (not parameters).
*     PARAMETER
      N = 4
*     SET OF INDICES
      S = 1..N
      R = 1..2
*     TABLE A(I), I IN S
      1  0.5
      2  1.5
      3  2.5
      4  3.5
*     TABLE B(I,J), I IN R, J IN S
      1 1  1.0
      1 4  4.0
      2 2 -2.0
*     CONINT STEP
      0.0  1.0
      1.0  2.0
      2.0  3.0
*     LININT RAMP
      0.0  0.0
      1.0 10.0
      3.0 20.0
*     INTEGER CONSTANT
      SQ(K) = K*K, K IN S
*     VARIABLE
      X
      Y(I), I IN S
*     INDEX
      M
*     FUNCTION P
      M = 1
C     M runs to the first index whose table value exceeds X (N at most).
   10 CONTINUE
      IF (A(M) .LE. X .AND. M .LT. N) THEN
        M = M + 1
        GOTO 10
      ENDIF
      P = M + Y(M)
*     FUNCTION Q
      Q = STEP(X) + RAMP(X) + B(2,2)*X + SUM(B(1,J)*Y(J), J IN S)
     &    + SQ(4)
*     END
