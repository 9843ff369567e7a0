set nolabel                                       
set title  "EXPDEC  "
set xlabel "t"                                    
set grid                                          
set zeroaxis                                      
set ylabel   "y1"                                 
 plot "ristal.D1" title  "Data"  with points lt 9 pt 3,\
      "ristal.F1" title "Function" with lines lt 1
