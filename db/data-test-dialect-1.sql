/* What the test data holds only in a dialect-1 company, whose dates carry
   a time of day: invoice 1 (FV 100) was issued at 08:15 and falls due at
   14:30:15.1234, as do its three sales movements; invoice 2 (FV 101) still
   has no due date. Invoice 1's FACT_ADICIONAL, stored as DOUBLE PRECISION
   here, is 1000.51, which binary floating point does not hold exactly.
   Run by db/create-company --dialect 1 after the test data. */

UPDATE FACTURAS SET FACT_FECHA = TIMESTAMP '2011-02-03 08:15:00',
  FACT_VENCE = TIMESTAMP '2011-03-05 14:30:15.1234', FACT_ADICIONAL = 1000.51
  WHERE FACT_ID = 1;
UPDATE MOVIMIENTO_CLIENTES SET MVCL_VENCE = TIMESTAMP '2011-03-05 14:30:15.1234'
  WHERE MVCL_TIPOREF = 31 AND MVCL_IDREF = 1;
/* The test data starts with no audit row; FACTURAS_AU saw the update above. */
DELETE FROM FACTURAS_AUDITORIA;

COMMIT;
