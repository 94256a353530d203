#include "update_time.h"

UpdateTime MeasureUpdate(UINT32 BusHertz, Start From, const std::vector<UINT8> &Image) {
  ModelledControllers Bus(BusHertz, 1);
  Bus.Prepare(0, From);
  PdControllerModel &Model = Bus[0].Model;
  const UINT64 Sectors = (Image.size() + PD_FLASH_SECTOR_BYTES - 1) / PD_FLASH_SECTOR_BYTES;
  const UINT64 Pages = (Image.size() + 255) / 256;
  UpdateTime Time{};
  Time.LimitNanoseconds = PdModelBusNanoseconds(Model.Timing, Image.size() * 9) +
                          Sectors * Model.Timing.SectorEraseNanoseconds +
                          Pages * Model.Timing.PageProgramNanoseconds;
  PD_FLASH_PROTOCOL *Service = Bus.Service();
  Service->SetNextImageVersion(Service, 0, NewVersion);
  const UINT64 Start = Model.Now;
  const UINT32 Transfers = Model.Transfers;
  const UINT32 Commands = Model.CommandsStarted;
  Time.Written = Service->WriteImage(0, const_cast<UINT8 *>(Image.data()), Image.size());
  Time.ModelledNanoseconds = Model.Now - Start;
  Time.Transfers = Model.Transfers - Transfers;
  Time.Commands = Model.CommandsStarted - Commands;
  return Time;
}
