C     The Lorenz-96 system of ten states with the forcing F: ten right-hand
C     sides of one line each, the small model of the evaluator's benchmark.
*     VARIABLE
      F, Y1, Y2, Y3, Y4, Y5, Y6, Y7, Y8, Y9, Y10
*     FUNCTION D1
      D1 = (Y2 - Y9)*Y10 - Y1 + F
*     FUNCTION D2
      D2 = (Y3 - Y10)*Y1 - Y2 + F
*     FUNCTION D3
      D3 = (Y4 - Y1)*Y2 - Y3 + F
*     FUNCTION D4
      D4 = (Y5 - Y2)*Y3 - Y4 + F
*     FUNCTION D5
      D5 = (Y6 - Y3)*Y4 - Y5 + F
*     FUNCTION D6
      D6 = (Y7 - Y4)*Y5 - Y6 + F
*     FUNCTION D7
      D7 = (Y8 - Y5)*Y6 - Y7 + F
*     FUNCTION D8
      D8 = (Y9 - Y6)*Y7 - Y8 + F
*     FUNCTION D9
      D9 = (Y10 - Y7)*Y8 - Y9 + F
*     FUNCTION D10
      D10 = (Y1 - Y8)*Y9 - Y10 + F
*     END
