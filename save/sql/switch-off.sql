
execute block (grabacion varchar(255) = ?, plazo integer = ?) returns (permitido smallint) as
begin
  permitido = 0;
  if (current_user = 'SYSDBA' or current_role = 'RDB$ADMIN'
      or current_user = (select rdb$owner_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE')) then
  begin
    rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO',
                    grabacion || '|vence ' || dateadd(plazo second to current_timestamp));
    execute statement 'alter trigger FACTURAS_AU inactive';
    permitido = 1;
  end
  suspend;
end
