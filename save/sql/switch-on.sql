
execute block (grabacion varchar(255) = ?) returns (encendido smallint, inactivo smallint, permitido smallint) as
  declare variable vivas integer = 0;
  declare variable valor varchar(1000);
  declare variable vence timestamp;
  declare variable trabajando smallint;
  declare variable muerta smallint;
  declare variable titular varchar(20);
  declare variable contadores varchar(40);
  declare variable quietas varchar(8000) = ';';
  declare variable desde timestamp;
begin
  encendido = 0;
  inactivo = 0;
  permitido = 0;
  if (current_user = 'SYSDBA' or current_role = 'RDB$ADMIN'
      or current_user = (select rdb$owner_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE')) then
  in autonomous transaction do
  begin
    permitido = 1;
    execute statement 'alter trigger FACTURAS_AU inactive';
    in autonomous transaction do
      select coalesce(rdb$trigger_inactive, 0) from rdb$triggers where rdb$trigger_name = 'FACTURAS_AU'
        into :inactivo;
    rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', null);
    
    for 
    select v.mon$variable_value, cast(a.mon$attachment_id as varchar(20)),
           iif(exists(select 1 from mon$statements s where s.mon$attachment_id = a.mon$attachment_id and s.mon$state = 1) or exists(select 1 from mon$transactions t where t.mon$attachment_id = a.mon$attachment_id and t.mon$state = 1 and not exists(select 1 from mon$statements c where c.mon$transaction_id = t.mon$transaction_id and c.mon$state = 2)), 1, 0), cast(coalesce((select io.mon$page_reads + io.mon$page_writes + io.mon$page_fetches + io.mon$page_marks from mon$io_stats io where io.mon$stat_id = a.mon$stat_id), 0) + coalesce((select r.mon$record_seq_reads + r.mon$record_idx_reads + r.mon$record_inserts + r.mon$record_updates + r.mon$record_deletes + r.mon$record_backouts + r.mon$record_purges + r.mon$record_expunges from mon$record_stats r where r.mon$stat_id = a.mon$stat_id), 0) as varchar(40))
      from mon$context_variables v
      join mon$attachments a on a.mon$attachment_id = v.mon$attachment_id
     where v.mon$variable_name = 'MODFACTURA_GRABANDO' and v.mon$attachment_id <> current_connection
       and substring(v.mon$variable_value similar '[^|/]+/[^|]+#|vence #"[0-9]{4}[-][0-9]{2}[-][0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{4}#"' escape '#') is not null
       and (a.mon$user = 'SYSDBA' or a.mon$role = 'RDB$ADMIN'
      or a.mon$user = (select rdb$owner_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE')) into :valor, :titular, :trabajando, :contadores do
    begin
      vence = null;
      begin
        vence = cast(substring(valor similar '[^|/]+/[^|]+#|vence #"[0-9]{4}[-][0-9]{2}[-][0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{4}#"' escape '#') as timestamp);
        when any do vence = null;
      end
      if (vence < current_timestamp and trabajando = 0 and char_length(quietas) < 7900) then
        quietas = quietas || titular || '=' || contadores || ';';
    end
    if (quietas <> ';') then
    begin
      desde = cast('NOW' as timestamp);
      while (datediff(millisecond from desde to cast('NOW' as timestamp)) < 1000) do
        desde = desde;
    end
    for 
    select v.mon$variable_value, cast(a.mon$attachment_id as varchar(20)),
           iif(exists(select 1 from mon$statements s where s.mon$attachment_id = a.mon$attachment_id and s.mon$state = 1) or exists(select 1 from mon$transactions t where t.mon$attachment_id = a.mon$attachment_id and t.mon$state = 1 and not exists(select 1 from mon$statements c where c.mon$transaction_id = t.mon$transaction_id and c.mon$state = 2)), 1, 0), cast(coalesce((select io.mon$page_reads + io.mon$page_writes + io.mon$page_fetches + io.mon$page_marks from mon$io_stats io where io.mon$stat_id = a.mon$stat_id), 0) + coalesce((select r.mon$record_seq_reads + r.mon$record_idx_reads + r.mon$record_inserts + r.mon$record_updates + r.mon$record_deletes + r.mon$record_backouts + r.mon$record_purges + r.mon$record_expunges from mon$record_stats r where r.mon$stat_id = a.mon$stat_id), 0) as varchar(40))
      from mon$context_variables v
      join mon$attachments a on a.mon$attachment_id = v.mon$attachment_id
     where v.mon$variable_name = 'MODFACTURA_GRABANDO' and v.mon$attachment_id <> current_connection
       and substring(v.mon$variable_value similar '[^|/]+/[^|]+#|vence #"[0-9]{4}[-][0-9]{2}[-][0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{4}#"' escape '#') is not null
       and (a.mon$user = 'SYSDBA' or a.mon$role = 'RDB$ADMIN'
      or a.mon$user = (select rdb$owner_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE')) into :valor, :titular, :trabajando, :contadores do
    begin
      muerta = 0;
      if (position(';' || titular || '=' in quietas) > 0) then
        in autonomous transaction do
        begin
          muerta = 1;
          select iif(iif(exists(select 1 from mon$statements s where s.mon$attachment_id = a.mon$attachment_id and s.mon$state = 1) or exists(select 1 from mon$transactions t where t.mon$attachment_id = a.mon$attachment_id and t.mon$state = 1 and not exists(select 1 from mon$statements c where c.mon$transaction_id = t.mon$transaction_id and c.mon$state = 2)), 1, 0) = 0
                     and position(';' || :titular || '=' || cast(coalesce((select io.mon$page_reads + io.mon$page_writes + io.mon$page_fetches + io.mon$page_marks from mon$io_stats io where io.mon$stat_id = a.mon$stat_id), 0) + coalesce((select r.mon$record_seq_reads + r.mon$record_idx_reads + r.mon$record_inserts + r.mon$record_updates + r.mon$record_deletes + r.mon$record_backouts + r.mon$record_purges + r.mon$record_expunges from mon$record_stats r where r.mon$stat_id = a.mon$stat_id), 0) as varchar(40)) || ';' in :quietas) > 0,
                     1, 0)
            from mon$attachments a where cast(a.mon$attachment_id as varchar(20)) = :titular
            into :muerta;
        end
      if (substring(valor similar '#"[^|/]+/[^|]+#"#|vence [0-9]{4}[-][0-9]{2}[-][0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{4}' escape '#') = grabacion or muerta = 1) then
        delete from mon$attachments a
          where a.mon$attachment_id <> current_connection and (a.mon$user = 'SYSDBA' or a.mon$role = 'RDB$ADMIN'
      or a.mon$user = (select rdb$owner_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE'))
            and exists(select 1 from mon$context_variables w
                       where w.mon$attachment_id = a.mon$attachment_id
                         and w.mon$variable_name = 'MODFACTURA_GRABANDO' and w.mon$variable_value = :valor);
      else
        vivas = vivas + 1;
    end
    if (vivas = 0 or inactivo = 0) then
    begin
      execute statement 'alter trigger FACTURAS_AU active';
      encendido = 1;
    end
  end
  suspend;
end
